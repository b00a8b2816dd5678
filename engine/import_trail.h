// The audit trail: every import recorded in the database it fills — the
// ledger (name, size, SHA-256), when, how, under which policy and with
// which counts; every row of it that was not stored as read, with its
// reason, the detail the tool shows and the record's text; and the import
// of every stored row. Written in the import's own transaction, so the
// database never holds an audit without its trail or a trail without its
// audit. The tables are in trail_schema.h and the README.
//
//   ledgrove::TrailImportInfo info{"payroll.csv", /*replace=*/false, /*forced=*/false, {}};
//   const ledgrove::TrailImport t = ledgrove::import_with_trail(engine, bytes, size, info);
//   // t.import_id is the new row of `imports`
#ifndef LEDGROVE_ENGINE_IMPORT_TRAIL_H_
#define LEDGROVE_ENGINE_IMPORT_TRAIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/audit_engine.h"

namespace ledgrove {

// What only the caller knows about an import.
struct TrailImportInfo {
  std::string ledger_name;  // as the user named the ledger
  bool replace = true;      // false merges into the stored audit
  bool forced = false;      // the ledger check's refusal was overridden
  // The ledger file's own bytes, whose size and SHA-256 are recorded, when
  // the import reads a rewritten copy of them (columns mapped by name);
  // unset: the bytes imported.
  std::optional<std::string_view> source;
};

// The counts an import records, besides the engine's own summary.
struct TrailCounts {
  uint32_t rows_read = 0;
  uint32_t stored = 0;            // rows of this ledger in `expenses` after it
  uint32_t duplicate_ids = 0;     // rows that replaced an earlier row of the same ledger
  uint32_t bad_cols = 0;
  uint32_t dropped_amounts = 0;
  uint32_t multi_line = 0;        // records that span more than one line
  // Rows of earlier imports gone: replaced by id (merge) or cleared (replace).
  int64_t replaced_earlier = 0;
};

struct TrailImport {
  int64_t import_id = 0;
  ImportSummary summary;
  TrailCounts counts;
};

// Imports data[0..len) as AuditEngine::load_csv does and records it in the
// trail, all in one transaction: on any failure neither changes. Throws
// what load_csv throws, and std::logic_error when the recount of the
// ledger disagrees with what the engine stored (nothing is written then).
TrailImport import_with_trail(AuditEngine& engine, const uint8_t* data, uint32_t len,
                              const TrailImportInfo& info);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_IMPORT_TRAIL_H_
