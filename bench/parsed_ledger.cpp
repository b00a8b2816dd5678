/*
 * Turns ledger bytes into a ParsedLedger with the CSV cursor, the amount parser and
 * classify_policy from a default AuditEngine. parse_ledger walks the records in order. Rows with a
 * wrong field count are recorded as BadRow, a negative amount aborts the whole parse, and rows
 * with any other unparseable amount are dropped without a record. keep_row copies the six text
 * columns, cut to their stored widths, into one shared NUL-separated text buffer, and records
 * offsets, the flag and a running sum. read_file loads a whole file for the callers.
 */
#include "bench/parsed_ledger.h"

#include <cstdio>

#include <ledgrove/csv.h>

#include "engine/audit_engine.h"
#include "engine/ledger_layout.h"
#include "engine/text_cut.h"

namespace ledgrove::bench {
namespace {

// The ledger columns stored as text, in the order of ParsedRow's texts.
constexpr LedgerColumn kColumns[kTextColumns] = {kEntryId, kEmpCode, kDept,
                                                 kCategory, kPeriod, kNote};

void keep_row(const CsvRecord& record, int64_t cents, const AuditEngine& policy,
              ParsedLedger& out) {
  ParsedRow row{};
  // The size comes from the note's stored width plus the lookahead and a terminator.
  char buffer[stored_bytes(kNote) + kUtf8Lookahead + 1];
  for (int i = 0; i < kTextColumns; ++i) {
    const uint32_t keep = stored_bytes(kColumns[i]);
    const uint32_t written =
        csv_unescape_field(&record.fields[kColumns[i]], buffer, keep + kUtf8Lookahead + 1);
    // Each column is unescaped up to keep + kUtf8Lookahead + 1 bytes, and utf8_safe_cut then picks
    // how many of them, n, are kept.
    const uint32_t n = utf8_safe_cut(buffer, written, keep);
    // Offsets are kept instead of pointers because out.text may reallocate as it grows; column()
    // resolves them when needed.
    row.offset[i] = static_cast<uint32_t>(out.text.size());
    row.length[i] = n;
    out.text.insert(out.text.end(), buffer, buffer + n);
    out.text.push_back('\0');
  }
  row.amount_cents = cents;
  // Indices 2 and 3 are dept and category in kColumns order. They are read after insertion, so
  // they are NUL-terminated.
  row.flag = policy.classify_policy(out.column(row, 2), out.column(row, 3), cents);
  out.rows.push_back(row);
  out.sum_cents += cents;
}

}  // namespace

bool parse_ledger(const std::string& data, ParsedLedger& out, std::string& error) {
  const AuditEngine policy(nullptr, nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const auto len = static_cast<uint32_t>(data.size());
  CsvCursor cursor{};
  if (csv_cursor_init(&cursor, bytes, len) != 0) {
    error = "Unclosed quote in CSV header";
    return false;
  }
  out.text.reserve(data.size());
  out.rows.reserve(data.size() / 80 + 16);
  CsvRecord record{};
  int result = 0;
  while ((result = csv_cursor_next(&cursor, &record)) == 1) {
    if (record.col_count != cursor.header_cols) {
      out.bad_rows.push_back({record.row_number, record.line_number, record.col_count});
      continue;
    }
    int64_t cents = 0;
    const int parsed = csv_parse_cents(record.fields[5].ptr, record.fields[5].len, &cents);
    // Only a negative amount fails the parse; any other non-OK result skips the row without adding
    // a BadRow.
    if (parsed == CSV_CENTS_NEGATIVE) {
      error = "negative amount at row " + std::to_string(record.row_number);
      return false;
    }
    if (parsed == CSV_CENTS_OK) keep_row(record, cents, policy, out);
  }
  // A negative result from the cursor ends the loop and is reported as an unclosed quote.
  if (result < 0) {
    error = "Unclosed quote at EOF";
    return false;
  }
  return true;
}

bool read_file(const char* path, std::string& out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // The size comes from seeking to the end; a failed ftell returns -1, which the size >= 0 check
  // catches.
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(static_cast<size_t>(size));
    // A short read makes the call return false, though out has already been resized.
    ok = std::fread(out.data(), 1, out.size(), file) == out.size();
  }
  std::fclose(file);
  return ok;
}

}  // namespace ledgrove::bench
