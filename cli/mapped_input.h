// A ledger's bytes without a copy: a regular file is mapped into memory,
// so the import reads the file's pages straight from the page cache and
// the process holds no second copy of a ledger of hundreds of megabytes.
// Standard input and other files that cannot be mapped (pipes, devices)
// are read whole instead.
#ifndef LEDGROVE_CLI_MAPPED_INPUT_H_
#define LEDGROVE_CLI_MAPPED_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ledgrove::cli {

class InputBytes {
 public:
  // The bytes of the file at `path`, or of standard input for "-". Throws
  // CliError kExitInput with the system's reason when it cannot be read.
  explicit InputBytes(const std::string& path);
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;
  ~InputBytes();

  const uint8_t* data() const noexcept { return bytes; }
  size_t size() const noexcept { return length; }
  bool mapped() const noexcept { return map != nullptr; }

 private:
  void* map = nullptr;  // the mapping, when the file could be mapped
  std::vector<uint8_t> copy;  // otherwise the bytes read
  const uint8_t* bytes = nullptr;
  size_t length = 0;
};

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_MAPPED_INPUT_H_
