// audit_import_ledger: an import with its audit trail, from C.
#include <ledgrove/audit.h>

#include <string>

#include "capi/audit_handle.h"
#include "capi/guard.h"
#include "engine/import_trail.h"

namespace {

// Any bit outside these two fails the call; flags 4 has neither bit and is refused with
// AUDIT_E_MISSING_INPUT.
constexpr int kKnownFlags = AUDIT_IMPORT_APPEND | AUDIT_IMPORT_FORCED;

}  // namespace

extern "C" {

int64_t audit_import_ledger(AuditHandle* h, const uint8_t* data, uint32_t len, const char* name,
                            int flags, AuditLoadResult* out) {
  // A null handle is answered before the guard runs, because the guard records its failure on the
  // handle.
  if (h == nullptr) return AUDIT_E_MISSING_INPUT;
  int64_t import_id = 0;
  const int rc = ledgrove::capi::guard_code(h, [&] {
    if ((flags & ~kKnownFlags) != 0) {
      throw ledgrove::AuditError("audit_import_ledger: unknown flags " + std::to_string(flags),
                                 ledgrove::kMissingInput);
    }
    ledgrove::TrailImportInfo info;
    info.ledger_name = name != nullptr ? name : "";
    // Without AUDIT_IMPORT_APPEND the import replaces the stored audit.
    info.replace = (flags & AUDIT_IMPORT_APPEND) == 0;
    info.forced = (flags & AUDIT_IMPORT_FORCED) != 0;
    const ledgrove::TrailImport t = ledgrove::import_with_trail(h->engine, data, len, info);
    // *out is written only after import_with_trail returns, so a thrown failure leaves it
    // untouched.
    if (out != nullptr) {
      const ledgrove::ImportSummary& s = t.summary;
      *out = AuditLoadResult{s.total_rows,        s.valid_rows,        s.bad_col_rows,
                             s.quoted_comma_rows, s.policy_violations, 0,
                             s.sum_cents,         s.max_cents};
    }
    import_id = t.import_id;
    return 0;
  });
  // Import ids start at 1, so a successful result is never 0 and never negative like a failure
  // code.
  return rc != 0 ? rc : import_id;
}

}  // extern "C"
