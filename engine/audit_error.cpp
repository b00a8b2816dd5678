/*
 * Constructs AuditError: the message goes to std::runtime_error, and the three numbers are stored
 * unchanged.
 */
#include "engine/audit_error.h"

namespace ledgrove {

AuditError::AuditError(const std::string& message, int32_t code, uint32_t line,
                       int32_t sqlite_code)
    : std::runtime_error(message), code(code), line(line), sqlite_code(sqlite_code) {}

}  // namespace ledgrove
