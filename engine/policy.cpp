/*
 * Holds AuditEngine's policy limits and classifies amounts against them. kPolicyKeys ties each key
 * name to the member it sets. load_policy_text splits text into KEY=VALUE lines for
 * set_policy_key. load_policy_fopen reads a whole file first, then does the same and logs the
 * count. classify_policy reads those members: the minimum rate first, then the ceiling of the
 * exactly matching category rule, raised by the travel allowance for kTravelAllowanceDept.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "engine/audit_engine.h"
#include "engine/policy_keys.h"
#include "engine/ledger_layout.h"

namespace ledgrove {

// Entry order matters: policy_values and flag_limit take the first kPolicyLimits entries as the
// numeric limits and dereference their members, so POLICY_VERSION, the one null member, has to
// stay last.
const PolicyKey kPolicyKeys[12] = {
    {"MIN_RATE_CENTS", &AuditEngine::min_rate_cents},
    {"SALARY_MAX_CENTS", &AuditEngine::salary_max_cents},
    {"BONUS_MAX_CENTS", &AuditEngine::bonus_max_cents},
    {"OVERTIME_MAX_CENTS", &AuditEngine::overtime_max_cents},
    {"TRAVEL_MAX_CENTS", &AuditEngine::travel_max_cents},
    {"MEAL_MAX_CENTS", &AuditEngine::meal_max_cents},
    {"LODGING_MAX_CENTS", &AuditEngine::lodging_max_cents},
    {"TRANSIT_MAX_CENTS", &AuditEngine::transit_max_cents},
    {"STIPEND_MAX_CENTS", &AuditEngine::stipend_max_cents},
    {"TRAINING_MAX_CENTS", &AuditEngine::training_max_cents},
    {"RND_EXTRA_TRAVEL_CENTS", &AuditEngine::rnd_extra_travel_cents},
    {"POLICY_VERSION", nullptr},
};

namespace {

// The ceiling of each category rule, in the order of kCategoryRules.
constexpr int64_t AuditEngine::*kCeilingOf[kCategoryRuleCount] = {
    &AuditEngine::travel_max_cents,   &AuditEngine::meal_max_cents,
    &AuditEngine::salary_max_cents,   &AuditEngine::bonus_max_cents,
    &AuditEngine::overtime_max_cents, &AuditEngine::lodging_max_cents,
    &AuditEngine::transit_max_cents,  &AuditEngine::stipend_max_cents,
    &AuditEngine::training_max_cents,
};
constexpr uint32_t kTravelRule = 0;

// Clamps toward the end that b pushes to. With a = max - 5 and b = 100 the result is max; a
// negative b can only overflow below min.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

// The match is exact and case-sensitive, and a name in no entry changes nothing. Numbers take
// strtoll's reading unchecked: leading blanks are skipped, reading stops at the first non-digit
// ("12.50" gives 12), no digits give 0, and out-of-range text clamps to the int64_t ends.
void AuditEngine::set_policy_key(const std::string& key, const std::string& value) {
  for (const PolicyKey& k : kPolicyKeys) {
    if (key != k.name) continue;
    if (k.member == nullptr) {
      policy_version = value;
    } else {
      this->*k.member = std::strtoll(value.c_str(), nullptr, 10);
    }
    return;
  }
}

// Every line holding an '=' counts, whether or not its key exists, so the result is lines tried,
// not keys set.
int AuditEngine::load_policy_text(const char* text, uint64_t len) {
  if (text == nullptr || len == 0) return 0;
  int count = 0;
  uint64_t pos = 0;
  while (pos < len) {
    const void* lf = std::memchr(text + pos, '\n', len - pos);
    const uint64_t end = lf != nullptr ? static_cast<uint64_t>(static_cast<const char*>(lf) - text) : len;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a '#' in the very first byte makes a comment; " # KEY=1" is parsed as key " # KEY".
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    set_policy_key(line.substr(0, eq), line.substr(eq + 1));
    ++count;
  }
  return count;
}

int AuditEngine::load_policy_fopen(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    throw AuditError(std::string("fopen failed for ") + path + ": " + std::strerror(errno),
                     kResourceFailure);
  }
  std::string text;
  try {
    // A line longer than the chunk arrives in pieces that append back together, so no line length
    // limit follows from 256.
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, file) != nullptr) text += chunk;
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);

  const int count = load_policy_text(text.data(), text.size());
  logf(1, 160, "Loaded %d policy keys from %s (TRAVEL_MAX=%lld)", count, path,
       static_cast<long long>(travel_max_cents));
  return count;
}

const char* AuditEngine::classify_policy(const char* dept, const char* category,
                                         int64_t amount_cents) const noexcept {
  // The floor is checked before any ceiling, so an amount below it gets kFlagBelowMinRate whatever
  // its category.
  if (amount_cents < min_rate_cents) return kFlagBelowMinRate;
  for (uint32_t i = 0; i < kCategoryRuleCount; ++i) {
    if (std::strcmp(category, kCategoryRules[i].category) != 0) continue;
    int64_t ceiling = this->*kCeilingOf[i];
    if (i == kTravelRule && std::strcmp(dept, kTravelAllowanceDept) == 0) {
      ceiling = saturating_add(ceiling, rnd_extra_travel_cents);
    }
    return amount_cents > ceiling ? kCategoryRules[i].over_flag : kFlagOk;
  }
  return kFlagOk;
}

}  // namespace ledgrove
