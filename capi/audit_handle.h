// What an AuditHandle is behind the C interface's opaque pointer. Only the
// C interface itself and tests that look past it include this.
#ifndef LEDGROVE_CAPI_AUDIT_HANDLE_H_
#define LEDGROVE_CAPI_AUDIT_HANDLE_H_

#include <string>

#include "engine/audit_engine.h"

struct AuditHandle {
  AuditHandle(const char* path, const char* vfs) : engine(path, vfs) {}

  ledgrove::AuditEngine engine;
  std::string result_text;  // the text most recently returned by a JSON call
};

#endif  // LEDGROVE_CAPI_AUDIT_HANDLE_H_
