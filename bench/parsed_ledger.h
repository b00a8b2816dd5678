// A ledger parsed ahead of time exactly as the import parses it, so that
// the storage floor can time SQLite alone on the very rows the engine
// stores.
#ifndef LEDGROVE_BENCH_PARSED_LEDGER_H_
#define LEDGROVE_BENCH_PARSED_LEDGER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ledgrove::bench {

// Column texts of a stored row, in `expenses` order without the amount:
// entry_id, emp_code, dept, category, period, note.
constexpr int kTextColumns = 6;

struct ParsedRow {
  uint32_t offset[kTextColumns];  // into ParsedLedger::text, NUL-terminated
  uint32_t length[kTextColumns];
  int64_t amount_cents;
  const char* flag;  // static text from classify_policy
};

struct BadRow {
  uint32_t row_number;
  uint32_t line_number;
  uint32_t col_count;
};

struct ParsedLedger {
  std::vector<char> text;
  std::vector<ParsedRow> rows;
  std::vector<BadRow> bad_rows;
  int64_t sum_cents = 0;

  const char* column(const ParsedRow& row, int index) const {
    return text.data() + row.offset[index];
  }
};

// Parses `data` with the CSV primitives and the default policy, keeping
// what a successful import would store. Returns false with `error` set
// when the import would fail (unclosed quote, negative amount).
bool parse_ledger(const std::string& data, ParsedLedger& out, std::string& error);

// Reads a whole file; false when it cannot be read.
bool read_file(const char* path, std::string& out);

}  // namespace ledgrove::bench

#endif  // LEDGROVE_BENCH_PARSED_LEDGER_H_
