#include "engine/ledger_account.h"

#include <ledgrove/csv.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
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

// Duplicates are found in two passes, so that a ledger of millions of
// rows costs 8 bytes a stored row rather than a record each: the first
// pass keeps only the stored rows' id hashes, sorted afterwards (sequential
// and cache-friendly, where a hash map of millions of strings spends its
// time in cache misses) to find the hashes that repeat; only when some do,
// a second pass keeps the rows with those hashes and compares their ids.
class Recount {
 public:
  explicit Recount(const uint8_t* data) : data(data) {}
  void row(const CsvCursor& cursor, const CsvRecord& record);
  // Whether any stored rows share an id hash; frees the hashes.
  bool find_repeated_hashes();
  void candidate(const CsvCursor& cursor, const CsvRecord& record);
  void find_duplicates();
  LedgerAccount account;

 private:
  struct StoredRow {
    uint64_t hash;
    uint32_t row;
    uint32_t line;
    Span span;
    std::string id;
    bool operator<(const StoredRow& o) const {
      return hash != o.hash ? hash < o.hash : row < o.row;  // equal hashes in ledger order
    }
  };
  // The stored entry id of a row the import stores, or nothing for a row
  // it does not (a wrong field count, an amount that drops it).
  static std::optional<std::string> stored_id(const CsvCursor& cursor, const CsvRecord& record);
  static uint64_t hash_of(std::string_view id) { return std::hash<std::string_view>{}(id); }
  void note(uint32_t row, uint32_t line, Span span, const char* reason, std::string detail) {
    account.notes.push_back({row, line, span_last_line(data, span, line), reason,
                             std::move(detail), span_text(data, span, kRawTextBytes)});
  }
  void note_duplicate(const StoredRow& later, const StoredRow& earlier);

  const uint8_t* data;
  uint32_t stored_rows = 0;
  std::vector<uint64_t> hashes;    // first pass: every stored row's
  std::vector<uint64_t> repeated;  // hashes that more than one stored row has, sorted
  std::vector<StoredRow> candidates;
};

std::optional<std::string> Recount::stored_id(const CsvCursor& cursor, const CsvRecord& record) {
  if (record.col_count != cursor.header_cols) return std::nullopt;
  const CsvField amount = ledger_field(record, kAmount);
  int64_t cents = 0;
  if (csv_parse_cents(amount.ptr, amount.len, &cents) != CSV_CENTS_OK) return std::nullopt;
  return stored_entry_id(ledger_field(record, kEntryId));
}

void Recount::row(const CsvCursor& cursor, const CsvRecord& record) {
  ++account.rows_read;
  if (std::optional<std::string> id = stored_id(cursor, record)) {
    ++stored_rows;
    hashes.push_back(hash_of(*id));
    return;
  }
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
  ++account.dropped;
  const AmountFault fault = amount_fault(parsed);
  const std::string text(reinterpret_cast<const char*>(amount.ptr), amount.len);
  note(record.row_number, record.line_number, span, fault.reason,
       parsed == CSV_CENTS_EMPTY ? fault.explanation : fault.explanation + (": " + text));
}

bool Recount::find_repeated_hashes() {
  std::sort(hashes.begin(), hashes.end());
  for (size_t i = 1; i < hashes.size(); ++i) {
    if (hashes[i] == hashes[i - 1] && (repeated.empty() || repeated.back() != hashes[i])) {
      repeated.push_back(hashes[i]);
    }
  }
  std::vector<uint64_t>().swap(hashes);
  return !repeated.empty();
}

void Recount::candidate(const CsvCursor& cursor, const CsvRecord& record) {
  std::optional<std::string> id = stored_id(cursor, record);
  if (!id) return;
  const uint64_t hash = hash_of(*id);
  if (!std::binary_search(repeated.begin(), repeated.end(), hash)) return;
  candidates.push_back({hash, record.row_number, record.line_number, record_span(cursor, record),
                        std::move(*id)});
}

void Recount::note_duplicate(const StoredRow& later, const StoredRow& earlier) {
  ++account.duplicates;
  note(later.row, later.line, later.span, "DUPLICATE_ID",
       "entry id \"" + later.id + "\" replaced row " + std::to_string(earlier.row) + " (line " +
           std::to_string(earlier.line) + ")");
}

void Recount::find_duplicates() {
  std::sort(candidates.begin(), candidates.end());
  for (size_t run = 0; run < candidates.size();) {
    size_t end = run + 1;
    while (end < candidates.size() && candidates[end].hash == candidates[run].hash) ++end;
    // Within one hash, each row replaces the latest earlier row with its id.
    for (size_t i = run + 1; i < end; ++i) {
      for (size_t j = i; j-- > run;) {
        if (candidates[j].id == candidates[i].id) {
          note_duplicate(candidates[i], candidates[j]);
          break;
        }
      }
    }
    run = end;
  }
  account.stored = stored_rows - account.duplicates;
  std::stable_sort(account.notes.begin(), account.notes.end(),
                   [](const RowNote& a, const RowNote& b) { return a.row < b.row; });
}

// Calls `visit` with each record of the ledger as the import reads it.
template <typename Visit>
void scan(const uint8_t* data, uint32_t len, Visit visit) {
  CsvCursor cursor;
  std::memset(&cursor, 0, sizeof cursor);
  if (csv_cursor_init(&cursor, data, len) != 0) return;
  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  while (csv_cursor_next(&cursor, &record) == 1) visit(cursor, record);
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
  scan(data, len, [&](const CsvCursor& c, const CsvRecord& r) { recount.row(c, r); });
  if (recount.find_repeated_hashes()) {
    scan(data, len, [&](const CsvCursor& c, const CsvRecord& r) { recount.candidate(c, r); });
  }
  recount.find_duplicates();
  return std::move(recount.account);
}

}  // namespace ledgrove
