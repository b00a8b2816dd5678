#include "cli/ledger_account.h"

#include <ledgrove/csv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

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

// Duplicates are found after the scan by sorting the stored rows' id
// hashes: sequential and cache-friendly, where a hash map of millions of
// strings spends its time in cache misses.
class Recount {
 public:
  void row(const CsvRecord& record, uint32_t header_cols);
  void find_duplicates();
  LedgerAccount account;

 private:
  struct StoredRow {
    uint32_t row;
    uint32_t line;
    size_t id_offset;  // into `ids`
    uint32_t id_len;
  };
  struct IdKey {
    uint64_t hash;
    uint32_t index;  // into `stored`, so equal hashes stay in ledger order
    bool operator<(const IdKey& o) const {
      return hash != o.hash ? hash < o.hash : index < o.index;
    }
  };
  std::string_view id_of(const StoredRow& r) const {
    return std::string_view(ids).substr(r.id_offset, r.id_len);
  }
  void note(uint32_t row, uint32_t line, const char* reason, std::string detail) {
    account.notes.push_back({row, line, reason, std::move(detail)});
  }
  void note_duplicate(const StoredRow& later, const StoredRow& earlier);

  std::string ids;  // every stored row's entry id, back to back
  std::vector<StoredRow> stored;
  std::vector<IdKey> keys;
};

void Recount::row(const CsvRecord& record, uint32_t header_cols) {
  ++account.rows_read;
  if (record.col_count != header_cols) {
    ++account.bad_cols;
    note(record.row_number, record.line_number, "BAD_COLS",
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
    note(record.row_number, record.line_number, fault.reason,
         parsed == CSV_CENTS_EMPTY ? fault.explanation
                                   : fault.explanation + (": " + printable(text)));
    return;
  }
  const std::string id = stored_entry_id(column(record, 0));
  keys.push_back({std::hash<std::string_view>{}(id), static_cast<uint32_t>(stored.size())});
  stored.push_back(
      {record.row_number, record.line_number, ids.size(), static_cast<uint32_t>(id.size())});
  ids += id;
}

void Recount::note_duplicate(const StoredRow& later, const StoredRow& earlier) {
  ++account.duplicates;
  note(later.row, later.line, "DUPLICATE_ID",
       "entry id \"" + printable(std::string(id_of(later))) + "\" replaced row " +
           std::to_string(earlier.row) + " (line " + std::to_string(earlier.line) + ")");
}

void Recount::find_duplicates() {
  std::sort(keys.begin(), keys.end());
  for (size_t run = 0; run < keys.size();) {
    size_t end = run + 1;
    while (end < keys.size() && keys[end].hash == keys[run].hash) ++end;
    // Within one hash, each row replaces the latest earlier row with its id.
    for (size_t i = run + 1; i < end; ++i) {
      const StoredRow& later = stored[keys[i].index];
      for (size_t j = i; j-- > run;) {
        const StoredRow& earlier = stored[keys[j].index];
        if (id_of(earlier) == id_of(later)) {
          note_duplicate(later, earlier);
          break;
        }
      }
    }
    run = end;
  }
  account.stored = static_cast<uint32_t>(stored.size()) - account.duplicates;
  std::stable_sort(account.notes.begin(), account.notes.end(),
                   [](const RowNote& a, const RowNote& b) { return a.row < b.row; });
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
  recount.find_duplicates();
  return std::move(recount.account);
}

}  // namespace ledgrove::cli
