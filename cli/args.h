// Command-line parsing shared by the subcommands: positional arguments,
// `--name VALUE` / `--name=VALUE` options, flags, `--help` and `--`.
#ifndef LEDGROVE_CLI_ARGS_H_
#define LEDGROVE_CLI_ARGS_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ledgrove::cli {

// One option a subcommand accepts, as --help shows it.
struct OptionSpec {
  const char* name;   // with its dashes: "--policy"
  const char* value;  // what its value is called ("FILE"), or null for a flag
  const char* help;   // lines separated by "\n", no final one
};

struct ParsedArgs {
  bool help = false;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // a flag maps to ""

  bool has(const std::string& name) const { return options.count(name) != 0; }
  // The option's value, or `fallback` when it was not given.
  std::string get(const std::string& name, const std::string& fallback) const;
};

// Parses argv[0..argc) (the words after the subcommand's name) against
// `options`, expecting min_positional..max_positional positional words. A
// lone "-" is positional; "--" ends the options. Throws CliError kExitUsage
// for an unknown option, a missing value, or a wrong number of positional
// arguments (not checked when --help is given). A repeated option keeps
// its last value.
ParsedArgs parse_args(const std::vector<OptionSpec>& options, size_t min_positional,
                      size_t max_positional, int argc, char** argv);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_ARGS_H_
