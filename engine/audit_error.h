// The engine's one exception type.
#ifndef LEDGROVE_ENGINE_AUDIT_ERROR_H_
#define LEDGROVE_ENGINE_AUDIT_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ledgrove {

// Classes of failure carried in AuditError::code.
enum AuditErrorCode : int32_t {
  kMissingInput = 1,     // null CSV pointer, empty image buffer
  kMalformedCsv = 2,     // unclosed quotes, a sum that leaves the 64-bit range
  kPolicyRejection = 3,  // a negative amount
  kSqliteFailure = 4,    // SQLite's own text, or a fixed text for open/serialize
  kResourceFailure = 5,  // a policy file that cannot be opened, memory for an image
};

// Thrown by every engine operation that fails. `line` is the 1-based CSV
// line of an import fault, 0 for failures not tied to a line.
// `sqlite_code` is SQLite's extended result code when SQLite reported the
// failure (SQLITE_BUSY, SQLITE_READONLY, SQLITE_CORRUPT, ...), else 0.
class AuditError : public std::runtime_error {
 public:
  AuditError(const std::string& message, int32_t code, uint32_t line = 0,
             int32_t sqlite_code = 0);

  int32_t code;
  uint32_t line;
  int32_t sqlite_code;
};

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_AUDIT_ERROR_H_
