// Where a command's data goes: standard output in large writes, or a
// string for text that is assembled first.
#ifndef LEDGROVE_CLI_OUTPUT_H_
#define LEDGROVE_CLI_OUTPUT_H_

#include <cstddef>
#include <string>

namespace ledgrove::cli {

class Output {
 public:
  // Collects all text in `sink`; flushing does nothing.
  explicit Output(std::string& sink) : text(sink) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The process's standard output, buffered here and written in pieces of
  // about kFlushBytes, so that a large result never sits in memory whole.
  static Output& standard();

  // The pending text; append to it, then call wrote().
  std::string& text;

  // Writes the pending text out once it is large.
  void wrote() {
    if (to_stdout && text.size() >= kFlushBytes) flush();
  }
  // Writes all pending text to standard output. Throws CliError kExitInput
  // when standard output cannot be written.
  void flush();

  static constexpr size_t kFlushBytes = size_t{1} << 16;

 private:
  struct StdoutTag {};
  explicit Output(StdoutTag) : text(own), to_stdout(true) {}
  std::string own;
  bool to_stdout = false;
};

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_OUTPUT_H_
