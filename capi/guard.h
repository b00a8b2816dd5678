// The one mapping from the engine's exceptions to the C interface's return
// values, shared by every capi/ source. No exception leaves a guard.
#ifndef LEDGROVE_CAPI_GUARD_H_
#define LEDGROVE_CAPI_GUARD_H_

#include <ledgrove/audit.h>

#include <exception>

#include "capi/audit_handle.h"
#include "engine/audit_error.h"

namespace ledgrove::capi {

// Records a failure on the handle: its text, SQLite's extended result code
// (0 when SQLite did not report it) and the CSV line (0 when none). If even
// copying the text fails, a short text that needs no allocation takes its
// place.
void store_failure(AuditHandle* h, const char* text, int32_t sqlite_code = 0,
                   uint32_t line = 0) noexcept;

// Records the exception being handled; call only inside a catch block.
void store_current_exception(AuditHandle* h) noexcept;

// For entry points that tell failures apart: AuditError -> minus its code,
// any other exception -> AUDIT_E_OTHER.
template <typename Body>
int guard_code(AuditHandle* h, Body&& body) noexcept {
  try {
    return body();
  } catch (const AuditError& e) {
    store_failure(h, e.what(), e.sqlite_code, e.line);
    return -e.code;
  } catch (...) {
    store_current_exception(h);
  }
  return AUDIT_E_OTHER;
}

// For entry points with one failure value for every failure.
template <typename T, typename Body>
T guard_value(AuditHandle* h, T failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    store_current_exception(h);
  }
  return failure;
}

}  // namespace ledgrove::capi

#endif  // LEDGROVE_CAPI_GUARD_H_
