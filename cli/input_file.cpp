/*
 * Reads a whole input into memory, from a named file or from standard input when the path is "-".
 * It also checks that a database path names an existing regular file. Every failure becomes a
 * CliError with kExitInput and the system's reason.
 */
#include "cli/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/exit_status.h"

namespace ledgrove::cli {
namespace {

[[noreturn]] void cannot_read(const std::string& path, int error) {
  throw CliError(kExitInput, "cannot read " + input_name(path) + ": " + std::strerror(error));
}

}  // namespace

std::string input_name(const std::string& path) { return path == "-" ? "<stdin>" : path; }

std::vector<uint8_t> read_input(const std::string& path) {
  const bool from_stdin = path == "-";
  FILE* file = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) cannot_read(path, errno);
  std::vector<uint8_t> bytes;
  struct stat info;
  // A regular file's size is known up front, so one reservation avoids repeated growth; pipes and
  // terminals grow as they are read.
  if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.reserve(static_cast<size_t>(info.st_size));
  }
  // The loop stops when fread returns 0, at end of file or on an error.
  uint8_t chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  // errno is taken before fclose can change it; a plain end of file leaves error at 0.
  const int error = std::ferror(file) ? errno : 0;
  // Only a file this function opened is closed; standard input stays open.
  if (!from_stdin) std::fclose(file);
  if (error != 0) cannot_read(path, error);
  return bytes;
}

void require_existing_file(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    throw CliError(kExitInput, "cannot open database " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode))
    throw CliError(kExitInput, "cannot open database " + path + ": not a file");
}

}  // namespace ledgrove::cli
