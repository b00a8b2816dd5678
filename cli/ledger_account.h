// Where every row of a ledger went. The engine counts rows; this recount
// names them: each row with a wrong field count, each row dropped for its
// amount and each row whose entry id replaced an earlier row, with its
// line, so that an auditor can see the counts add up to the rows read.
#ifndef LEDGROVE_CLI_LEDGER_ACCOUNT_H_
#define LEDGROVE_CLI_LEDGER_ACCOUNT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ledgrove::cli {

// One row that did not end up stored as itself.
struct RowNote {
  uint32_t row;        // ordinal after the header, as the import numbers rows
  uint32_t line;       // line on which the row starts; the header is line 1
  std::string reason;  // "BAD_COLS", "EMPTY_AMOUNT", "BAD_AMOUNT", "AMOUNT_DECIMALS",
                       // "AMOUNT_TOO_LARGE" or "DUPLICATE_ID"
  std::string detail;  // for people: the field count, the amount text, the earlier row
};

struct LedgerAccount {
  uint32_t rows_read = 0;      // every record after the header
  uint32_t stored = 0;         // rows that are in `expenses` now, one per entry id
  uint32_t duplicates = 0;     // rows stored over an earlier row with the same entry id
  uint32_t bad_cols = 0;       // rows with a wrong field count (the engine's `bad_rows`)
  uint32_t dropped = 0;        // rows with an empty or malformed amount
  std::vector<RowNote> notes;  // every row of the last three kinds, in ledger order
};

// Recounts a ledger that AuditEngine::load_csv has imported, with the same
// CSV primitives and the same cut of entry ids, without touching the
// database. stored + duplicates + bad_cols + dropped == rows_read.
LedgerAccount account_ledger(const uint8_t* data, uint32_t len);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_LEDGER_ACCOUNT_H_
