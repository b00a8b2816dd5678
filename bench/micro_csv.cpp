// The CSV primitives: the scanner's throughput against one plain
// quote-aware byte pass, and the amount parser on real amount slices.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <ledgrove/csv.h>

#include "bench/micro.h"

namespace ledgrove::bench {
namespace {

constexpr size_t kScanRows = 100000;  // about 8 MB

const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void BM_ScannerRecords(benchmark::State& state) {
  const std::string& ledger = shared_ledger(kScanRows);
  for (auto _ : state) {
    CsvCursor cursor{};
    CsvRecord record{};
    csv_cursor_init(&cursor, bytes_of(ledger), static_cast<uint32_t>(ledger.size()));
    uint32_t fields = 0;
    while (csv_cursor_next(&cursor, &record) == 1) fields += record.col_count;
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ledger.size()));
}
BENCHMARK(BM_ScannerRecords);

// For scale: a naive quote-aware pass, one byte at a time, counting line
// feeds outside quotes. The scanner, which skips through 64-byte blocks,
// should stay well ahead of it.
void BM_QuoteAwareBytePass(benchmark::State& state) {
  const std::string& ledger = shared_ledger(kScanRows);
  for (auto _ : state) {
    uint32_t records = 0;
    uint32_t in_quotes = 0;
    for (const char c : ledger) {
      in_quotes ^= static_cast<uint32_t>(c == '"');
      records += static_cast<uint32_t>(c == '\n') & (in_quotes ^ 1u);
    }
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ledger.size()));
}
BENCHMARK(BM_QuoteAwareBytePass);

// Scanner plus unescaping every field of every record, as the import does.
void BM_ScannerAndUnescape(benchmark::State& state) {
  const std::string& ledger = shared_ledger(kScanRows);
  char buffer[260];
  for (auto _ : state) {
    CsvCursor cursor{};
    CsvRecord record{};
    csv_cursor_init(&cursor, bytes_of(ledger), static_cast<uint32_t>(ledger.size()));
    uint32_t written = 0;
    while (csv_cursor_next(&cursor, &record) == 1) {
      const uint32_t n = record.col_count < 12 ? record.col_count : 12;
      for (uint32_t i = 0; i < n; ++i) written += csv_unescape_field(&record.fields[i], buffer, sizeof buffer);
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ledger.size()));
}
BENCHMARK(BM_ScannerAndUnescape);

// The amount column of the generated ledger, as raw slices.
std::vector<CsvField> amount_slices() {
  const std::string& ledger = shared_ledger(kScanRows);
  std::vector<CsvField> slices;
  CsvCursor cursor{};
  CsvRecord record{};
  csv_cursor_init(&cursor, bytes_of(ledger), static_cast<uint32_t>(ledger.size()));
  while (csv_cursor_next(&cursor, &record) == 1 && slices.size() < 8192) {
    if (record.col_count >= 6) slices.push_back(record.fields[5]);
  }
  return slices;
}

void BM_ParseCents(benchmark::State& state) {
  const std::vector<CsvField> slices = amount_slices();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const CsvField& f : slices) {
      int64_t cents = 0;
      csv_parse_cents(f.ptr, f.len, &cents);
      sum += cents;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * slices.size()));
}
BENCHMARK(BM_ParseCents);

}  // namespace
}  // namespace ledgrove::bench
