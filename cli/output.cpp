/*
 * Implements the shared standard-output Output: flush writes the pending text in one fwrite, then
 * clears it.
 */
#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/exit_status.h"

namespace ledgrove::cli {

Output& Output::standard() {
  static Output out{StdoutTag{}};
  return out;
}

void Output::flush() {
  if (!to_stdout || text.empty()) return;
  const size_t size = text.size();
  const size_t written = std::fwrite(text.data(), 1, size, stdout);
  // errno is saved before clear() can change it.
  const int error = errno;
  text.clear();
  if (written != size) {
    throw CliError(kExitInput, std::string("cannot write standard output: ") + std::strerror(error));
  }
}

}  // namespace ledgrove::cli
