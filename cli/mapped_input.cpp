#include "cli/mapped_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/exit_status.h"
#include "cli/input_file.h"

namespace ledgrove::cli {
namespace {

// Maps the regular file at `path` read-only; null when it is not a
// regular file, is empty, or cannot be mapped, so the caller reads it.
void* map_file(const std::string& path, size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw CliError(kExitInput, "cannot read " + path + ": " + std::strerror(errno));
  }
  void* map = nullptr;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    size = static_cast<size_t>(info.st_size);
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) map = nullptr;
  }
  ::close(fd);  // the mapping keeps the file's pages
  return map;
}

}  // namespace

InputBytes::InputBytes(const std::string& path) {
  if (path != "-") map = map_file(path, length);
  if (map != nullptr) {
    bytes = static_cast<const uint8_t*>(map);
    return;
  }
  copy = read_input(path);
  bytes = copy.data();
  length = copy.size();
}

InputBytes::~InputBytes() {
  if (map != nullptr) ::munmap(map, length);
}

}  // namespace ledgrove::cli
