// Shared pieces of the microbenchmarks.
#ifndef LEDGROVE_BENCH_MICRO_H_
#define LEDGROVE_BENCH_MICRO_H_

#include <cstddef>
#include <string>

namespace ledgrove::bench {

// True when the binary runs with --tiny: every benchmark then works on a
// few hundred bytes or entries, so a test can run it once in moments.
bool tiny();

// A generated ledger of `rows` rows (fewer with --tiny), built once per
// row count and kept for the life of the process.
const std::string& shared_ledger(size_t rows);

}  // namespace ledgrove::bench

#endif  // LEDGROVE_BENCH_MICRO_H_
