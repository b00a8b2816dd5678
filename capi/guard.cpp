/*
 * Stores failures on an AuditHandle for the C interface's guards. store_current_exception rethrows
 * the active exception to find its text, SQLite code and line. store_failure writes the code and
 * line before the text, because copying the text may fail to allocate.
 */
#include "capi/guard.h"

#include <new>

namespace ledgrove::capi {

void store_failure(AuditHandle* h, const char* text, int32_t sqlite_code,
                   uint32_t line) noexcept {
  h->last_error_code = sqlite_code;
  h->last_error_line = line;
  try {
    h->engine.set_last_error(text);
  } catch (...) {
    try {
      h->engine.set_last_error("out of memory");
    } catch (...) {
    }
  }
}

void store_current_exception(AuditHandle* h) noexcept {
  try {
    throw;
  } catch (const AuditError& e) {
    store_failure(h, e.what(), e.sqlite_code, e.line);
  } catch (const std::exception& e) {
    store_failure(h, e.what());
  } catch (...) {
    store_failure(h, "unknown error");
  }
}

}  // namespace ledgrove::capi
