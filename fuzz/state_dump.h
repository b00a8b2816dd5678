// The stored audit of a handle as text, for before/after comparisons in
// the fuzz targets: the three tables in full, in a fixed order.
#ifndef LEDGROVE_FUZZ_STATE_DUMP_H_
#define LEDGROVE_FUZZ_STATE_DUMP_H_

#include <string>
#include <vector>

#include <ledgrove/audit.h>

namespace fuzzing {

// A missing table reads as an empty one; a table that cannot be read at
// all (a damaged image) gives "!" and the reason.
inline std::string dump_table(AuditHandle* h, const char* sql) {
  const char* json = audit_query_sql_json(h, sql);
  if (json == nullptr) {
    const std::string error = audit_last_error(h);
    if (error.rfind("no such table", 0) == 0) return "";
    return "!" + error;
  }
  const std::string text = json;
  const std::string empty_tail = "\"rows\":[]}";
  if (text.size() >= empty_tail.size() &&
      text.compare(text.size() - empty_tail.size(), empty_tail.size(), empty_tail) == 0) {
    return "";
  }
  return text;
}

inline std::string dump_state(AuditHandle* h) {
  return dump_table(h, "SELECT rowid,* FROM expenses ORDER BY rowid;") + "\n" +
         dump_table(h, "SELECT * FROM bad_rows ORDER BY row_number;") + "\n" +
         dump_table(h, "SELECT * FROM audit_meta ORDER BY key;");
}

inline std::vector<int64_t> row_cents(AuditHandle* h) {
  const int64_t* p = audit_row_cents_ptr(h);
  return p == nullptr ? std::vector<int64_t>() : std::vector<int64_t>(p, p + audit_row_cents_count(h));
}

}  // namespace fuzzing

#endif  // LEDGROVE_FUZZ_STATE_DUMP_H_
