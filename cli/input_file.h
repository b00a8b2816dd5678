// Reading the tool's input files whole.
#ifndef LEDGROVE_CLI_INPUT_FILE_H_
#define LEDGROVE_CLI_INPUT_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ledgrove::cli {

// The bytes of the file at `path`, or of standard input when `path` is
// "-". Throws CliError kExitInput with the system's reason when it cannot
// be read.
std::vector<uint8_t> read_input(const std::string& path);

// How `path` is named in messages: "<stdin>" for "-".
std::string input_name(const std::string& path);

// Throws CliError kExitInput unless `path` names an existing regular file,
// so that opening a database never creates one by mistake.
void require_existing_file(const std::string& path);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_INPUT_FILE_H_
