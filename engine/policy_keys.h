// The table of the twelve policy keys, for the library and its front ends
// (not installed: outside callers set keys by name).
#ifndef LEDGROVE_ENGINE_POLICY_KEYS_H_
#define LEDGROVE_ENGINE_POLICY_KEYS_H_

#include <cstdint>

#include "engine/audit_engine.h"

namespace ledgrove {

// The twelve policy keys, in declaration order, with the member each sets
// (null for "POLICY_VERSION", the one text key).
struct PolicyKey {
  const char* name;
  int64_t AuditEngine::*member;
};
extern const PolicyKey kPolicyKeys[12];

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_POLICY_KEYS_H_
