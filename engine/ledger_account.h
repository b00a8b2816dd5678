// Where every row of a ledger goes. The import counts rows; this recount
// names them: each row with a wrong field count, each row dropped for its
// amount and each row whose entry id replaces an earlier row, with its
// lines and text, so that an auditor can see the counts add up to the
// rows read. It reads the ledger with the import's own primitives and
// layout and touches no database, so it can run before the import as well
// as after it.
#ifndef LEDGROVE_ENGINE_LEDGER_ACCOUNT_H_
#define LEDGROVE_ENGINE_LEDGER_ACCOUNT_H_

#include <cstdint>
#include <string>
#include <vector>

#include <ledgrove/csv.h>

namespace ledgrove {

// Raw record text kept in a RowNote: at most this many bytes, cut before
// a UTF-8 character rather than inside it.
inline constexpr uint32_t kRawTextBytes = 1024;

// One row that is not stored as itself.
struct RowNote {
  uint32_t row;        // ordinal after the header, as the import numbers rows
  uint32_t line;       // line on which the row starts; the header is line 1
  uint32_t last_line;  // line on which it ends (later than `line` for a multi-line record)
  std::string reason;  // "BAD_COLS", "EMPTY_AMOUNT", "BAD_AMOUNT", "AMOUNT_DECIMALS",
                       // "AMOUNT_TOO_LARGE" or "DUPLICATE_ID"
  std::string detail;  // for people: the field count, the amount text, the earlier row
                       // (ledger bytes as they are; front ends escape them)
  std::string raw;     // the record's bytes without its line end, cut to kRawTextBytes
};

struct LedgerAccount {
  uint32_t rows_read = 0;      // every record after the header
  uint32_t stored = 0;         // rows that end up in `expenses`, one per entry id
  uint32_t duplicates = 0;     // rows stored over an earlier row with the same entry id
  uint32_t bad_cols = 0;       // rows with a wrong field count (the engine's `bad_rows`)
  uint32_t dropped = 0;        // rows with an empty or malformed amount
  std::vector<RowNote> notes;  // every row of the last three kinds, in ledger order
};

// Recounts a ledger as AuditEngine::load_csv reads it, with the same CSV
// primitives and the same cut of entry ids, without touching a database.
// stored + duplicates + bad_cols + dropped == rows_read. Rows after an
// unclosed quote, or after a negative amount, which make the import fail,
// are counted as the scanner delivers them.
LedgerAccount account_ledger(const uint8_t* data, uint32_t len);

// The bytes of the record the cursor has just delivered, without its line
// end, cut to `limit` bytes at a UTF-8 boundary; and the line it ends on.
std::string record_text(const CsvCursor& cursor, const CsvRecord& record, uint32_t limit);
uint32_t record_last_line(const CsvCursor& cursor, const CsvRecord& record);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_LEDGER_ACCOUNT_H_
