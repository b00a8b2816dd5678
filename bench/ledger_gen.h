// Seeded generator of realistic expense ledgers for the benchmarks.
//
// The same options always give the same bytes. A ledger has the header
// `entry_id,emp_code,dept,category,period,amount,note` and one row per
// entry: mostly clean rows, some notes quoted because they hold commas or
// doubled quotes, and, at the rates asked for, rows with a wrong field
// count and rows whose amount the import refuses as malformed (never a
// negative amount, which would reject the whole import).
#ifndef LEDGROVE_BENCH_LEDGER_GEN_H_
#define LEDGROVE_BENCH_LEDGER_GEN_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace ledgrove::bench {

struct LedgerOptions {
  uint64_t rows = 1000;
  uint64_t seed = 1;
  bool shuffle_ids = false;  // entry ids in a random order instead of ascending
  bool crlf = false;         // end lines with CR LF instead of LF
  uint32_t bad_cols_per_million = 500;   // rows with one field too many or too few
  uint32_t malformed_per_million = 500;  // rows with an amount the import drops
};

// Writes the whole ledger to `out`. Returns false when a write fails.
bool write_ledger(const LedgerOptions& options, std::FILE* out);

// The whole ledger as one string, for benchmarks that scan it in memory.
std::string make_ledger(const LedgerOptions& options);

}  // namespace ledgrove::bench

#endif  // LEDGROVE_BENCH_LEDGER_GEN_H_
