#include "engine/audit_error.h"

namespace ledgrove {

AuditError::AuditError(const std::string& message, int32_t code, uint32_t line)
    : std::runtime_error(message), code(code), line(line) {}

}  // namespace ledgrove
