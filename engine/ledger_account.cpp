#include "engine/ledger_account.h"

#include <ledgrove/csv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "engine/ledger_layout.h"
#include "engine/text_cut.h"

namespace ledgrove {
namespace {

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

// The entry id exactly as `expenses` stores it: the import binds the
// text up to its terminator, so a NUL byte ends it there.
std::string stored_entry_id(const CsvField& field) {
  TextColumn<stored_bytes(kEntryId)> id;
  return std::string(id.assign(field));
}

// Where a record lies in the buffer, its line end excluded.
struct Span {
  uint32_t start;
  uint32_t end;
};

Span record_span(const CsvCursor& cursor, const CsvRecord& record) {
  const uint32_t start = static_cast<uint32_t>(record.fields[0].ptr - cursor.data);
  uint32_t end = cursor.pos;
  if (end > start && cursor.data[end - 1] == '\n') --end;
  if (end > start && cursor.data[end - 1] == '\r') --end;
  return {start, end};
}

std::string span_text(const uint8_t* data, Span span, uint32_t limit) {
  const char* text = reinterpret_cast<const char*>(data) + span.start;
  return std::string(text, utf8_safe_cut(text, span.end - span.start, limit));
}

uint32_t span_last_line(const uint8_t* data, Span span, uint32_t first_line) {
  const auto n = std::count(data + span.start, data + span.end, '\n');
  return first_line + static_cast<uint32_t>(n);
}

// Duplicates are found after the scan by sorting the stored rows' id
// hashes: sequential and cache-friendly, where a hash map of millions of
// strings spends its time in cache misses.
class Recount {
 public:
  explicit Recount(const uint8_t* data) : data(data) {}
  void row(const CsvCursor& cursor, const CsvRecord& record);
  void find_duplicates();
  LedgerAccount account;

 private:
  struct StoredRow {
    uint32_t row;
    uint32_t line;
    Span span;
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
  void note(uint32_t row, uint32_t line, Span span, const char* reason, std::string detail) {
    account.notes.push_back({row, line, span_last_line(data, span, line), reason,
                             std::move(detail), span_text(data, span, kRawTextBytes)});
  }
  void note_duplicate(const StoredRow& later, const StoredRow& earlier);

  const uint8_t* data;
  std::string ids;  // every stored row's entry id, back to back
  std::vector<StoredRow> stored;
  std::vector<IdKey> keys;
};

void Recount::row(const CsvCursor& cursor, const CsvRecord& record) {
  ++account.rows_read;
  const Span span = record_span(cursor, record);
  if (record.col_count != cursor.header_cols) {
    ++account.bad_cols;
    note(record.row_number, record.line_number, span, "BAD_COLS",
         std::to_string(record.col_count) + " fields, header has " +
             std::to_string(cursor.header_cols));
    return;
  }
  const CsvField amount = ledger_field(record, kAmount);
  int64_t cents = 0;
  const int parsed = csv_parse_cents(amount.ptr, amount.len, &cents);
  if (parsed != CSV_CENTS_OK) {
    ++account.dropped;
    const AmountFault fault = amount_fault(parsed);
    const std::string text(reinterpret_cast<const char*>(amount.ptr), amount.len);
    note(record.row_number, record.line_number, span, fault.reason,
         parsed == CSV_CENTS_EMPTY ? fault.explanation : fault.explanation + (": " + text));
    return;
  }
  const std::string id = stored_entry_id(ledger_field(record, kEntryId));
  keys.push_back({std::hash<std::string_view>{}(id), static_cast<uint32_t>(stored.size())});
  stored.push_back(
      {record.row_number, record.line_number, span, ids.size(), static_cast<uint32_t>(id.size())});
  ids += id;
}

void Recount::note_duplicate(const StoredRow& later, const StoredRow& earlier) {
  ++account.duplicates;
  note(later.row, later.line, later.span, "DUPLICATE_ID",
       "entry id \"" + std::string(id_of(later)) + "\" replaced row " +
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

std::string record_text(const CsvCursor& cursor, const CsvRecord& record, uint32_t limit) {
  return span_text(cursor.data, record_span(cursor, record), limit);
}

uint32_t record_last_line(const CsvCursor& cursor, const CsvRecord& record) {
  return span_last_line(cursor.data, record_span(cursor, record), record.line_number);
}

LedgerAccount account_ledger(const uint8_t* data, uint32_t len) {
  Recount recount(data);
  CsvCursor cursor;
  std::memset(&cursor, 0, sizeof cursor);
  if (csv_cursor_init(&cursor, data, len) != 0) return recount.account;
  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  while (csv_cursor_next(&cursor, &record) == 1) recount.row(cursor, record);
  recount.find_duplicates();
  return std::move(recount.account);
}

}  // namespace ledgrove
