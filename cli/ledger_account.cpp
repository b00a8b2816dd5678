#include "cli/ledger_account.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include <ledgrove/csv.h>

#include "cli/text_table.h"
#include "engine/text_cut.h"

namespace ledgrove::cli {
namespace {

constexpr uint32_t kAmountColumn = 5;
// `expenses.entry_id` keeps at most this many bytes of the unescaped field.
constexpr uint32_t kEntryIdBytes = 31;

struct AmountFault {
  const char* reason;
  const char* explanation;
};

// Why a row's amount dropped it, by its CSV_CENTS_* code.
AmountFault amount_fault(int code) {
  switch (code) {
    case CSV_CENTS_EMPTY: return {"EMPTY_AMOUNT", "no amount"};
    case CSV_CENTS_TOO_PRECISE: return {"AMOUNT_DECIMALS", "more than two decimals"};
    case CSV_CENTS_TOO_LARGE: return {"AMOUNT_TOO_LARGE", "beyond 92233720368547758.07"};
    default: return {"BAD_AMOUNT", "not an amount"};
  }
}

const uint8_t kNoBytes[1] = {0};

// The slice of a column, or an empty field when the row has fewer columns
// (the import reads a missing amount as empty, too).
CsvField column(const CsvRecord& record, uint32_t index) {
  if (index < record.col_count) return record.fields[index];
  return CsvField{kNoBytes, 0, 0};
}

// The entry id exactly as `expenses` stores it.
std::string stored_entry_id(const CsvField& field) {
  char text[kEntryIdBytes + kUtf8Lookahead + 1];
  const uint32_t written = csv_unescape_field(&field, text, sizeof text);
  return std::string(text, utf8_safe_cut(text, written, kEntryIdBytes));
}

class Recount {
 public:
  void row(const CsvRecord& record, uint32_t header_cols);
  LedgerAccount account;

 private:
  struct Holder {
    uint32_t row;
    uint32_t line;
  };
  void note(const CsvRecord& record, const char* reason, std::string detail) {
    account.notes.push_back({record.row_number, record.line_number, reason, std::move(detail)});
  }
  std::unordered_map<std::string, Holder> holders;  // entry id -> row stored under it now
};

void Recount::row(const CsvRecord& record, uint32_t header_cols) {
  ++account.rows_read;
  if (record.col_count != header_cols) {
    ++account.bad_cols;
    note(record, "BAD_COLS",
         std::to_string(record.col_count) + " fields, header has " + std::to_string(header_cols));
    return;
  }
  const CsvField amount = column(record, kAmountColumn);
  int64_t cents = 0;
  const int parsed = csv_parse_cents(amount.ptr, amount.len, &cents);
  if (parsed != CSV_CENTS_OK) {
    ++account.dropped;
    const AmountFault fault = amount_fault(parsed);
    const std::string text(reinterpret_cast<const char*>(amount.ptr), amount.len);
    note(record, fault.reason,
         parsed == CSV_CENTS_EMPTY ? fault.explanation : fault.explanation + (": " + printable(text)));
    return;
  }
  const std::string id = stored_entry_id(column(record, 0));
  const auto [it, fresh] = holders.try_emplace(id, Holder{record.row_number, record.line_number});
  if (fresh) {
    ++account.stored;
    return;
  }
  ++account.duplicates;
  note(record, "DUPLICATE_ID",
       "entry id \"" + printable(id) + "\" replaced row " + std::to_string(it->second.row) +
           " (line " + std::to_string(it->second.line) + ")");
  it->second = Holder{record.row_number, record.line_number};
}

}  // namespace

LedgerAccount account_ledger(const uint8_t* data, uint32_t len) {
  Recount recount;
  CsvCursor cursor;
  std::memset(&cursor, 0, sizeof cursor);
  if (csv_cursor_init(&cursor, data, len) != 0) return recount.account;
  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  while (csv_cursor_next(&cursor, &record) == 1) recount.row(record, cursor.header_cols);
  return std::move(recount.account);
}

}  // namespace ledgrove::cli
