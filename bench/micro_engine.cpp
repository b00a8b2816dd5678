// Per-row work of the engine outside SQLite: policy classification and
// JSON string escaping.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <ledgrove/csv.h>

#include "bench/micro.h"
#include "engine/audit_engine.h"
#include "engine/json_escape.h"

namespace ledgrove::bench {
namespace {

// Owns its strings, so the c_str pointers passed to classify_policy stay valid for the whole run.
struct PolicyInput {
  std::string dept;
  std::string category;
  int64_t cents;
};

// Copies exactly the byte count that csv_unescape_field reports into its 260-byte stack buffer.
std::string field_text(const CsvField& field) {
  char buffer[260];
  const uint32_t n = csv_unescape_field(&field, buffer, sizeof buffer);
  return std::string(buffer, n);
}

// Department, category, amount and note of the ledger's good rows.
struct LedgerColumns {
  std::vector<PolicyInput> policy;
  std::vector<std::string> notes;
};

// Built from the shared 20000-row ledger. Fields 2, 3, 5 and 6 are dept, category, amount and note
// in the generated header's order.
LedgerColumns ledger_columns() {
  const std::string& ledger = shared_ledger(20000);
  LedgerColumns out;
  CsvCursor cursor{};
  CsvRecord record{};
  csv_cursor_init(&cursor, reinterpret_cast<const uint8_t*>(ledger.data()),
                  static_cast<uint32_t>(ledger.size()));
  while (csv_cursor_next(&cursor, &record) == 1) {
    // Rows with a wrong field count are skipped before fields[5] and fields[6] are indexed. Rows
    // whose amount does not parse with a 0 result are also dropped.
    if (record.col_count != cursor.header_cols) continue;
    int64_t cents = 0;
    if (csv_parse_cents(record.fields[5].ptr, record.fields[5].len, &cents) != 0) continue;
    out.policy.push_back({field_text(record.fields[2]), field_text(record.fields[3]), cents});
    out.notes.push_back(field_text(record.fields[6]));
  }
  return out;
}

void BM_ClassifyPolicy(benchmark::State& state) {
  // Built once, outside the timed loop.
  const AuditEngine engine(nullptr, nullptr);
  // Parsing happens before the loop, so only classification is timed.
  const std::vector<PolicyInput> rows = ledger_columns().policy;
  for (auto _ : state) {
    size_t flagged = 0;
    for (const PolicyInput& row : rows) {
      const char* flag = engine.classify_policy(row.dept.c_str(), row.category.c_str(), row.cents);
      // Counts any flag whose first two characters are not "OK", without a branch.
      flagged += static_cast<size_t>(flag[0] != 'O' || flag[1] != 'K');
    }
    benchmark::DoNotOptimize(flagged);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows.size()));
}
BENCHMARK(BM_ClassifyPolicy);

void run_escaper(benchmark::State& state, const std::vector<std::string>& texts) {
  size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  std::string out;
  out.reserve(bytes * 2 + texts.size() * 2);
  for (auto _ : state) {
    // clear() keeps the capacity, so after the first pass the loop times escaping rather than
    // growth.
    out.clear();
    for (const std::string& t : texts) append_json_escaped(out, t.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts input bytes, not escaped output bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Ledger notes: mostly plain text, now and then a quote or a line feed.
void BM_JsonEscapeNotes(benchmark::State& state) { run_escaper(state, ledger_columns().notes); }
BENCHMARK(BM_JsonEscapeNotes);

// The worst case: every byte needs an escape.
void BM_JsonEscapeControls(benchmark::State& state) {
  std::string controls;
  // Bytes 1 to 31 cycle and never include NUL, which would cut the c_str passed to the escaper
  // short.
  for (int i = 0; i < 64; ++i) controls += static_cast<char>(1 + i % 31);
  // Uses 256 copies of the 64-byte text, or 4 with --tiny.
  run_escaper(state, std::vector<std::string>(tiny() ? 4 : 256, controls));
}
BENCHMARK(BM_JsonEscapeControls);

}  // namespace
}  // namespace ledgrove::bench
