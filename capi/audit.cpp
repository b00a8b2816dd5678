// The C interface: every engine behind an opaque handle, every failure
// turned into a return value. No exception leaves an audit_* function.
#include <ledgrove/audit.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "capi/audit_handle.h"
#include "capi/guard.h"
#include "capi/row_sum.h"
#include "engine/audit_engine.h"
#include "engine/json_escape.h"

using ledgrove::AuditEngine;
using ledgrove::AuditError;
using ledgrove::capi::guard_code;
using ledgrove::capi::guard_value;

namespace {

// Counts handles made by audit_create or audit_open and not yet destroyed. Relaxed order is enough
// because only the count itself is read; no other memory is published through it.
std::atomic<int> g_live_instances{0};

// The only flag bits audit_open accepts; any other bit is refused before anything is opened.
constexpr int kOpenFlags = AUDIT_OPEN_READONLY | AUDIT_OPEN_NOCREATE;

// Writes `head`, or "<head>: <tail>", into err[0..size), cut to fit and
// always zero-terminated; nothing when err is null or size is 0.
void write_reason(char* err, size_t size, const char* head, const char* tail = nullptr) {
  if (err == nullptr || size == 0) return;
  if (tail == nullptr) {
    // Passing head through "%s" keeps a path holding % from being read as a format; snprintf cuts
    // the text at size-1 bytes and terminates it.
    std::snprintf(err, size, "%s", head);
  } else {
    std::snprintf(err, size, "%s: %s", head, tail);
  }
}

// Appends one object such as {"dept":"ENG","rows":2,"sum_cents":3000,"violations":1}. The
// department name goes through append_json_escaped because it comes from the data, while the
// numbers need no escaping.
void append_dept_object(std::string& out, const ledgrove::DeptTotal& d) {
  out += "{\"dept\":";
  ledgrove::append_json_escaped(out, d.dept.c_str());
  out += ",\"rows\":" + std::to_string(d.rows);
  out += ",\"sum_cents\":" + std::to_string(d.sum_cents);
  out += ",\"violations\":" + std::to_string(d.violations);
  out += '}';
}

}  // namespace

extern "C" {

// A null path gives an in-memory database, and any exception yields nullptr with no reason. The
// counter rises only after construction succeeds, so a failed create is never counted.
AuditHandle* audit_create(const char* path, const char* vfs) {
  try {
    auto* h = new AuditHandle(path != nullptr ? path : ":memory:", vfs);
    g_live_instances.fetch_add(1, std::memory_order_relaxed);
    return h;
  } catch (...) {
    return nullptr;
  }
}

int audit_open(const char* path, const char* vfs, int flags, AuditHandle** out, char* err,
               size_t err_size) {
  // Clearing err first means a successful open leaves an empty reason.
  write_reason(err, err_size, "");
  // out is checked before *out is cleared, so every later failure leaves the caller's handle null.
  if (out == nullptr) return AUDIT_E_MISSING_INPUT;
  *out = nullptr;
  if ((flags & ~kOpenFlags) != 0) {
    write_reason(err, err_size, "unknown audit_open flags");
    return AUDIT_E_OTHER;
  }
  if (path == nullptr) path = ":memory:";
  ledgrove::OpenOptions options;
  options.read_only = (flags & AUDIT_OPEN_READONLY) != 0;
  // READONLY and NOCREATE map to two independent options, so both may be given together.
  options.create = (flags & AUDIT_OPEN_NOCREATE) == 0;
  try {
    *out = new AuditHandle(path, vfs, options);
    g_live_instances.fetch_add(1, std::memory_order_relaxed);
    return 0;
  } catch (const AuditError& e) {
    write_reason(err, err_size, path, e.what());
    return -e.code;
  } catch (const std::exception& e) {
    write_reason(err, err_size, path, e.what());
  } catch (...) {
    write_reason(err, err_size, path, "unknown error");
  }
  return AUDIT_E_OTHER;
}

int audit_set_busy_timeout(AuditHandle* h, int milliseconds) {
  if (h == nullptr) return AUDIT_E_MISSING_INPUT;
  h->engine.set_busy_timeout(milliseconds);
  return 0;
}

// A null handle is ignored and does not touch the counter.
void audit_destroy(AuditHandle* h) {
  if (h == nullptr) return;
  delete h;
  g_live_instances.fetch_sub(1, std::memory_order_relaxed);
}

int audit_active_instances(void) { return g_live_instances.load(std::memory_order_relaxed); }

// The text is held by the engine and not copied; a null handle gets a fixed message instead.
const char* audit_last_error(AuditHandle* h) {
  if (h == nullptr) return "null AuditHandle";
  return h->engine.get_last_error().c_str();
}

const char* audit_sqlite_version(void) { return AuditEngine::sqlite_version(); }

void audit_enable_host_log(AuditHandle* /*h*/, int /*enable*/) {}

// The load runs inside guard_code, whose result is returned. out is optional and is filled only
// when the load returns, with the reserved field written as 0.
int audit_load_csv(AuditHandle* h, const uint8_t* data, uint32_t len, int replace,
                   AuditLoadResult* out) {
  if (h == nullptr) return AUDIT_E_MISSING_INPUT;
  return guard_code(h, [&] {
    const ledgrove::ImportSummary s = h->engine.load_csv(data, len, replace != 0);
    if (out != nullptr) {
      *out = AuditLoadResult{s.total_rows,        s.valid_rows, s.bad_col_rows,
                             s.quoted_comma_rows, s.policy_violations, 0,
                             s.sum_cents,         s.max_cents};
    }
    return 0;
  });
}

// Null arguments give -1, and guard_value turns a failure inside the engine into -1 as well.
int audit_set_policy_kv(AuditHandle* h, const char* key, const char* value) {
  if (h == nullptr || key == nullptr || value == nullptr) return -1;
  return guard_value(h, -1, [&] {
    h->engine.set_policy_key(key, value);
    return 0;
  });
}

int audit_load_policy_text(AuditHandle* h, const char* text, uint32_t len) {
  if (h == nullptr || text == nullptr) return -1;
  // Returns the engine's own result; the C test expects 2 for a text with two keys.
  return guard_code(h, [&] { return h->engine.load_policy_text(text, len); });
}

int audit_load_policy_fopen(AuditHandle* h, const char* path) {
  if (h == nullptr || path == nullptr) return -1;
  return guard_code(h, [&] { return h->engine.load_policy_fopen(path); });
}

int audit_load_policy_from_url(AuditHandle* h, const char* url, const char* path) {
  // The address only says where the file came from; nothing is fetched.
  if (h == nullptr || url == nullptr || path == nullptr) return -1;
  return audit_load_policy_fopen(h, path);
}

// Reads the engine's field directly; a null handle gives 0.
int64_t audit_get_travel_limit(AuditHandle* h) {
  return h != nullptr ? h->engine.travel_max_cents : 0;
}

int audit_load_db_bytes(AuditHandle* h, const uint8_t* data, uint32_t len) {
  if (h == nullptr) return AUDIT_E_MISSING_INPUT;
  return guard_code(h, [&] {
    h->engine.load_db_bytes(data, len);
    return 0;
  });
}

// A null handle gives an empty array and a failure gives nullptr. The text lives in the handle's
// result_text, so the next call on the same handle that fills result_text replaces it.
const char* audit_query_dept_totals_json(AuditHandle* h) {
  if (h == nullptr) return "[]";
  return guard_value(h, static_cast<const char*>(nullptr), [&] {
    std::string json = "[";
    for (const ledgrove::DeptTotal& d : h->engine.query_dept_totals()) {
      // The text holds only "[" before the first object, so a comma goes before every later
      // object.
      if (json.size() > 1) json += ',';
      append_dept_object(json, d);
    }
    json += ']';
    h->result_text = std::move(json);
    return h->result_text.c_str();
  });
}

// Shares result_text with the department query, so a caller must copy one result before asking for
// the other.
const char* audit_query_sql_json(AuditHandle* h, const char* sql) {
  if (h == nullptr || sql == nullptr) return nullptr;
  return guard_value(h, static_cast<const char*>(nullptr), [&] {
    h->result_text = h->engine.query_sql_json(sql);
    return h->result_text.c_str();
  });
}

int64_t audit_query_total_cents(AuditHandle* h) {
  if (h == nullptr) return 0;
  // 0 means a null handle and -1 a failure inside the engine.
  return guard_value(h, int64_t{-1}, [&] { return h->engine.query_total_cents(); });
}

int64_t audit_query_row_count(AuditHandle* h) {
  if (h == nullptr) return 0;
  return guard_value(h, int64_t{-1}, [&] { return h->engine.query_row_count(); });
}

const int64_t* audit_row_cents_ptr(AuditHandle* h) {
  // An empty vector gives nullptr rather than its data pointer, so a caller tests the pointer
  // before reading.
  if (h == nullptr || h->engine.get_row_cents().empty()) return nullptr;
  return h->engine.get_row_cents().data();
}

size_t audit_row_cents_count(AuditHandle* h) {
  return h != nullptr ? h->engine.get_row_cents().size() : 0;
}

// Sums the same vector that audit_row_cents_ptr exposes; the C test expects the result to equal
// audit_query_total_cents.
int64_t audit_sum_row_cents_fast(AuditHandle* h) {
  if (h == nullptr) return 0;
  const std::vector<int64_t>& cents = h->engine.get_row_cents();
  return ledgrove::sum_cents_wrapping(cents.data(), cents.size());
}

}  // extern "C"
