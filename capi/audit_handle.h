// What an AuditHandle is behind the C interface's opaque pointer. Only the
// C interface itself and tests that look past it include this.
#ifndef LEDGROVE_CAPI_AUDIT_HANDLE_H_
#define LEDGROVE_CAPI_AUDIT_HANDLE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audit_engine.h"

struct AuditHandle {
  AuditHandle(const char* path, const char* vfs) : engine(path, vfs) {}
  AuditHandle(const char* path, const char* vfs, const ledgrove::OpenOptions& options)
      : engine(path, vfs, options) {}

  ledgrove::AuditEngine engine;
  std::string result_text;      // the text most recently returned by a JSON call
  std::vector<uint8_t> image;   // the bytes most recently returned by an export
  int32_t last_error_code = 0;  // SQLite's extended result code of the last failure
  uint32_t last_error_line = 0; // the CSV line of the last failure
  std::string mapped_ledger;    // the last checked ledger in engine column order, if rewritten
};

#endif  // LEDGROVE_CAPI_AUDIT_HANDLE_H_
