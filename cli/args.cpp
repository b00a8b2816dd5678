#include "cli/args.h"

#include <cstring>

#include "cli/exit_status.h"

namespace ledgrove::cli {
namespace {

const OptionSpec* find_option(const CommandSpec& command, const std::string& name) {
  for (const OptionSpec& option : command.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

[[noreturn]] void usage_error(const std::string& message) { throw CliError(kExitUsage, message); }

// Handles one word that starts with "--"; may consume the next word as
// its value.
void parse_option(const CommandSpec& command, int argc, char** argv, int& i, ParsedArgs& out) {
  std::string word = argv[i];
  std::string value;
  bool inline_value = false;
  const size_t eq = word.find('=');
  if (eq != std::string::npos) {
    value = word.substr(eq + 1);
    word.resize(eq);
    inline_value = true;
  }
  const OptionSpec* option = find_option(command, word);
  if (option == nullptr) usage_error("unknown option '" + word + "'");
  if (!option->takes_value) {
    if (inline_value) usage_error("option '" + word + "' takes no value");
    out.options[word] = "";
    return;
  }
  if (!inline_value) {
    if (i + 1 >= argc) usage_error("option '" + word + "' needs a value");
    value = argv[++i];
  }
  out.options[word] = value;
}

}  // namespace

std::string ParsedArgs::get(const std::string& name, const std::string& fallback) const {
  const auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

std::string ParsedArgs::choice(const std::string& name,
                               std::initializer_list<const char*> allowed) const {
  const std::string value = get(name, *allowed.begin());
  std::string names;
  for (const char* a : allowed) {
    if (value == a) return value;
    names += names.empty() ? "" : ", ";
    names += a;
  }
  usage_error("invalid value '" + value + "' for " + name + " (one of: " + names + ")");
}

ParsedArgs parse_args(const CommandSpec& command, int argc, char** argv) {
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
      parse_option(command, argc, argv, i, out);
    } else {
      out.positional.emplace_back(word);
    }
  }
  if (out.help) return out;
  if (out.positional.size() < command.min_positional) usage_error("missing argument");
  if (out.positional.size() > command.max_positional) {
    usage_error("unexpected argument '" + out.positional[command.max_positional] + "'");
  }
  return out;
}

}  // namespace ledgrove::cli
