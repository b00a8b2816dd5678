// The header against the engine's columns. The import reads columns by
// position and never looks at the header; an export that names the same
// columns in another order, or with columns of its own in between, would
// have its period stored as the amount. Such a ledger is matched by name
// and rewritten into the engine's order, row for row and line for line.
#ifndef LEDGROVE_ENGINE_COLUMN_MAP_H_
#define LEDGROVE_ENGINE_COLUMN_MAP_H_

#include <array>
#include <cstdint>
#include <string>

#include "engine/ledger_check.h"

namespace ledgrove {

// Reads the header (the buffer must open with a complete header record)
// and sets report.header, match and source, adding its findings.
void match_columns(const uint8_t* data, uint32_t len, const LedgerCheckOptions& options,
                   LedgerReport& report);

// The ledger with each row's fields in the engine's order: for engine
// column c the header field source[c] (-1: an empty note), then the fields
// no column took, in their order. Every record keeps its row number and
// first line; a row whose field count differs from the header's keeps it
// (it gets one more only where that count would become the new header's),
// so that the import rejects the same rows.
std::string map_columns(const uint8_t* data, uint32_t len,
                        const std::array<int32_t, kLedgerColumnCount>& source);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_COLUMN_MAP_H_
