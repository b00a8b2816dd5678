// The ledger check on any bytes: it never crashes, its record splitter
// agrees with the scanner, a mapped ledger checks as one in engine order,
// and its counts agree with what the import then stores from the bytes it
// says the import should get. The first input byte chooses the options
// (bit 0: read by position); the rest is the ledger.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <ledgrove/csv.h>

#include "engine/audit_engine.h"
#include "engine/ledger_bytes.h"
#include "engine/ledger_check.h"
#include "engine/record_fields.h"
#include "fuzz/fuzz_check.h"

namespace {

using ledgrove::LedgerReport;

// Every record the scanner delivers splits into as many fields as it counts.
void check_splitter(const uint8_t* data, uint32_t len) {
  CsvCursor cursor;
  std::memset(&cursor, 0, sizeof cursor);
  if (csv_cursor_init(&cursor, data, len) != 0) return;
  const ledgrove::RecordFields header = ledgrove::split_record(data, len, 0, cursor.pos, 1);
  FUZZ_CHECK(len == 0 || header.fields.size() == cursor.header_cols);
  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  uint32_t start = cursor.pos;
  while (csv_cursor_next(&cursor, &record) == 1) {
    const ledgrove::RecordFields r =
        ledgrove::split_record(data, len, start, cursor.pos, record.line_number);
    FUZZ_CHECK(r.fields.size() == record.col_count);
    for (uint32_t i = 0; i < record.col_count && i < 12; ++i) {
      FUZZ_CHECK(r.fields[i].ptr == record.fields[i].ptr);
      FUZZ_CHECK(r.fields[i].len == record.fields[i].len);
      FUZZ_CHECK(r.fields[i].quoted == record.fields[i].quoted);
    }
    start = cursor.pos;
  }
}

bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (uint32_t i = 0; i < s.size();) {
    const uint32_t n = ledgrove::utf8_sequence(p + i, static_cast<uint32_t>(s.size() - i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool has(const LedgerReport& r, const char* code) {
  for (const ledgrove::Finding& f : r.findings) {
    if (f.code == code) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  static ledgrove::AuditEngine engine(nullptr, nullptr);
  ledgrove::LedgerCheckOptions options;
  options.positional = (input[0] & 1) != 0;
  const uint8_t* data = input + 1;
  const auto len = static_cast<uint32_t>(size - 1);

  check_splitter(data, len);
  const LedgerReport report = ledgrove::check_ledger(data, len, engine, options);
  const ledgrove::LedgerAccount& a = report.account;
  FUZZ_CHECK(a.rows_read == a.stored + a.duplicates + a.bad_cols + a.dropped);
  FUZZ_CHECK(valid_utf8(ledgrove::ledger_report_json(report)));
  for (const ledgrove::Finding& f : report.findings) {
    FUZZ_CHECK(f.line <= f.last_line || f.line == 0);
  }

  const std::string_view bytes = ledgrove::import_bytes(report, data, len);
  // A stray carriage return in the header (refused) makes a name of it and
  // its neighbour; the rewritten header then names a column twice.
  if (!report.mapped.empty() && !has(report, "LONE_CR")) {
    // The rewritten ledger names the columns in engine order and counts alike.
    const LedgerReport again = ledgrove::check_ledger(
        reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
        engine, {});
    FUZZ_CHECK(again.match == ledgrove::ColumnMatch::kInOrder);
    FUZZ_CHECK(again.account.rows_read == a.rows_read && again.account.stored == a.stored &&
               again.account.bad_cols == a.bad_cols && again.account.dropped == a.dropped);
  }

  // Only a ledger whose header and bytes the check read can be compared.
  const bool counted = report.match != ledgrove::ColumnMatch::kUnmatched &&
                       (report.bytes == 0 || !(has(report, "NOT_TEXT") || has(report, "UTF16") ||
                                               has(report, "CR_LINE_ENDS")));
  try {
    const ledgrove::ImportSummary s = engine.load_csv(
        reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), true);
    FUZZ_CHECK(!has(report, "UNCLOSED_QUOTE"));
    if (counted) {
      FUZZ_CHECK(report.negative_rows == 0);
      FUZZ_CHECK(s.total_rows == a.rows_read);
      FUZZ_CHECK(s.bad_col_rows == a.bad_cols);
      FUZZ_CHECK(s.valid_rows == a.stored + a.duplicates);
      FUZZ_CHECK(engine.query_row_count() == static_cast<int64_t>(a.stored));
      FUZZ_CHECK((a.stored == 0) == (has(report, "NO_ROWS") || has(report, "NOTHING_STORED") ||
                                     has(report, "EMPTY_LEDGER")));
    }
  } catch (const ledgrove::AuditError& e) {
    if (e.code == ledgrove::kPolicyRejection) FUZZ_CHECK(!counted || report.negative_rows > 0);
    if (e.code == ledgrove::kMalformedCsv && std::strncmp(e.what(), "Unclosed", 8) == 0) {
      FUZZ_CHECK(!counted || has(report, "UNCLOSED_QUOTE"));
    }
  }
  return 0;
}
