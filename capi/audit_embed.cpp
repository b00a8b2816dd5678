// Entry points for embedders: the library's version, the details of the
// last failure, the database image and the engine's hooks.
#include <ledgrove/audit.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "capi/audit_handle.h"
#include "capi/guard.h"

using ledgrove::capi::guard_value;

extern "C" {

// Both this and the header come from the same macro, so a caller can compare the two to check that
// library and header agree.
const char* audit_version(void) { return LEDGROVE_VERSION; }

int audit_sqlite_threadsafe(void) { return sqlite3_threadsafe(); }

// Both this and the line below give 0 for a null handle.
int audit_last_error_code(AuditHandle* h) { return h != nullptr ? h->last_error_code : 0; }

uint32_t audit_last_error_line(AuditHandle* h) { return h != nullptr ? h->last_error_line : 0; }

// The image is swapped into h->image, so the returned pointer stays valid until the next export on
// the handle or until the handle is destroyed. *len is written only on success.
const uint8_t* audit_export_db_bytes(AuditHandle* h, size_t* len) {
  if (h == nullptr || len == nullptr) return nullptr;
  return guard_value(h, static_cast<const uint8_t*>(nullptr), [&] {
    std::vector<uint8_t> image = h->engine.export_db_bytes();
    h->image.swap(image);
    *len = h->image.size();
    return static_cast<const uint8_t*>(h->image.data());
  });
}

const char* audit_query_json(AuditHandle* h, const char* sql, const char* const* params,
                             uint32_t nparams) {
  // Every argument is checked before guard_value, so a refused call leaves result_text and the
  // last error as they were.
  if (h == nullptr || sql == nullptr || (params == nullptr && nparams > 0)) return nullptr;
  for (uint32_t i = 0; i < nparams; ++i) {
    if (params[i] == nullptr) return nullptr;
  }
  return guard_value(h, static_cast<const char*>(nullptr), [&] {
    // Each parameter is copied into a string and handed to the engine as text.
    const std::vector<std::string> values(params, params + nparams);
    h->result_text = h->engine.query_json(sql, values);
    return h->result_text.c_str();
  });
}

int audit_set_progress_callback(AuditHandle* h, AuditProgressFn fn, void* user) {
  if (h == nullptr) return AUDIT_E_MISSING_INPUT;
  h->engine.set_progress_callback(fn, user);
  return 0;
}

int audit_set_log_callback(AuditHandle* h, AuditLogFn fn, void* user) {
  if (h == nullptr) return AUDIT_E_MISSING_INPUT;
  h->engine.set_log_callback(fn, user);
  return 0;
}

}  // extern "C"
