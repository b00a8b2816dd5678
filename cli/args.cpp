/*
 * Parses command-line words against a list of option specs into ParsedArgs, and turns every misuse
 * into a CliError with kExitUsage. parse_args reads the words once: "--" ends option parsing,
 * "--help" or "-h" sets help, other words that start with a dash go to parse_option, and the rest
 * become positionals. The counts of positionals are checked only when help was not asked for.
 */
#include "cli/args.h"

#include <cstring>

#include "cli/exit_status.h"

namespace ledgrove::cli {
namespace {

const OptionSpec* find_option(const std::vector<OptionSpec>& options, const std::string& name) {
  for (const OptionSpec& option : options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

[[noreturn]] void usage_error(const std::string& message) { throw CliError(kExitUsage, message); }

// Handles one word that starts with "--"; may consume the next word as
// its value.
void parse_option(const std::vector<OptionSpec>& options, int argc, char** argv, int& i, ParsedArgs& out) {
  std::string word = argv[i];
  std::string value;
  bool inline_value = false;
  // Splits at the first '=', so "--a=b=c" gives the name "--a" and the value "b=c".
  const size_t eq = word.find('=');
  if (eq != std::string::npos) {
    value = word.substr(eq + 1);
    word.resize(eq);
    inline_value = true;
  }
  const OptionSpec* option = find_option(options, word);
  if (option == nullptr) usage_error("unknown option '" + word + "'");
  // A spec without a value is a flag, stored with an empty value.
  if (option->value == nullptr) {
    if (inline_value) usage_error("option '" + word + "' takes no value");
    out.options[word] = "";
    return;
  }
  if (!inline_value) {
    // The next word is taken as the value even if it starts with a dash, and i moves past it.
    if (i + 1 >= argc) usage_error("option '" + word + "' needs a value");
    value = argv[++i];
  }
  // A repeated option keeps the value it was given last.
  out.options[word] = value;
}

}  // namespace

std::string ParsedArgs::get(const std::string& name, const std::string& fallback) const {
  const auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

ParsedArgs parse_args(const std::vector<OptionSpec>& options, size_t min_positional,
                      size_t max_positional, int argc, char** argv) {
  ParsedArgs out;
  bool options_done = false;
  for (int i = 0; i < argc; ++i) {
    const char* word = argv[i];
    if (!options_done && std::strcmp(word, "--") == 0) {
      options_done = true;
    } else if (!options_done &&
               (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0)) {
      out.help = true;
    } else if (!options_done && word[0] == '-' && word[1] != '\0') {
      if (word[1] != '-') usage_error(std::string("unknown option '") + word + "'");
      parse_option(options, argc, argv, i, out);
    } else {
      out.positional.emplace_back(word);
    }
  }
  // When help is asked for, missing or extra positionals are not reported.
  if (out.help) return out;
  if (out.positional.size() < min_positional) usage_error("missing argument");
  if (out.positional.size() > max_positional) {
    usage_error("unexpected argument '" + out.positional[max_positional] + "'");
  }
  return out;
}

}  // namespace ledgrove::cli
