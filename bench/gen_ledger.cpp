// gen_ledger: writes a seeded, realistic expense ledger as CSV.
//
//   gen_ledger --rows 1000000 --seed 7 [--shuffle] [--crlf]
//              [--bad-cols PPM] [--malformed PPM] [-o FILE]
//
// Without -o the ledger goes to standard output. PPM values are rates per
// million rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ledger_gen.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: gen_ledger [--rows N] [--seed S] [--shuffle] [--crlf]\n"
               "                  [--bad-cols PPM] [--malformed PPM] [-o FILE]\n");
  return 2;
}

// Accepts the text only when strtoull consumed something and stopped on the terminating NUL, so ""
// and "12x" both fail.
bool parse_number(const char* text, uint64_t& out) {
  char* end = nullptr;
  out = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  ledgrove::bench::LedgerOptions options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    uint64_t value = 0;
    if (arg == "--shuffle") {
      options.shuffle_ids = true;
    } else if (arg == "--crlf") {
      options.crlf = true;
    } else if (arg == "-o" && has_value) {
      path = argv[++i];
    } else if (has_value && parse_number(argv[i + 1], value)) {
      ++i;
      // The bound is needed because make_ids stores entry ids as uint32_t.
      if (arg == "--rows" && value < (1ULL << 32)) {
        options.rows = value;
      } else if (arg == "--seed") {
        options.seed = value;
      } else if (arg == "--bad-cols" && value <= 1000000) {
        options.bad_cols_per_million = static_cast<uint32_t>(value);
      } else if (arg == "--malformed" && value <= 1000000) {
        options.malformed_per_million = static_cast<uint32_t>(value);
      } else {
        return usage();
      }
    } else {
      return usage();
    }
  }
  // Binary mode keeps the chosen line ends byte-exact.
  std::FILE* out = path ? std::fopen(path, "wb") : stdout;
  if (!out) {
    std::perror(path);
    return 1;
  }
  const bool written = ledgrove::bench::write_ledger(options, out);
  // Closing a file reports deferred write errors; stdout is only flushed. Closing happens even
  // after a failed write.
  const bool closed = path ? std::fclose(out) == 0 : std::fflush(out) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "gen_ledger: write failed\n");
    return 1;
  }
  return 0;
}
