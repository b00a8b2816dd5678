// Policy text on any bytes, through the C interface: the count of applied
// lines and every policy member agree with a plain reading of the format,
// classification agrees with a 128-bit reference, and the handle still
// imports afterwards. One engine and one handle serve every input, reset
// to the default policy first.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <ledgrove/audit.h>

#include "engine/audit_engine.h"
#include "fuzz/fuzz_check.h"

namespace {

// Holds the travel ceiling plus the RND extra, so that a sum of two large 64-bit limits cannot
// overflow before it is clamped.
__extension__ typedef __int128 Wide;

// The policy as the text should leave it, starting from the defaults.
struct Policy {
  // Indexed by the enum below; these are the defaults each input resets the engine and the handle
  // to. `lines` counts every non-comment line that holds an '='.
  int64_t values[11] = {1500, 2500000, 1000000, 200000, 250000, 12000,
                        180000, 40000, 100000, 300000, 50000};
  std::string version = "default";
  int lines = 0;
};

// Same order as `values` and the enum; index 11 is the version, which is a string and is handled
// apart.
const char* const kKeys[12] = {"MIN_RATE_CENTS",     "SALARY_MAX_CENTS",  "BONUS_MAX_CENTS",
                               "OVERTIME_MAX_CENTS", "TRAVEL_MAX_CENTS",  "MEAL_MAX_CENTS",
                               "LODGING_MAX_CENTS",  "TRANSIT_MAX_CENTS", "STIPEND_MAX_CENTS",
                               "TRAINING_MAX_CENTS", "RND_EXTRA_TRAVEL_CENTS", "POLICY_VERSION"};
enum { kMin, kSalary, kBonus, kOvertime, kTravel, kMeal, kLodging, kTransit, kStipend, kTraining, kRndExtra };

// A line with any '=' counts as applied even when its key is unknown. Its key is the text before
// the first '='. Values go through strtoll, so "MEAL_MAX_CENTS=12x\r" sets meal to 12 and text
// with no digits sets 0.
Policy reference_policy(const uint8_t* data, size_t size) {
  Policy p;
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && data[end] != '\n') ++end;
    std::string line(reinterpret_cast<const char*>(data) + pos, end - pos);
    // Steps over the newline; a last line without one leaves pos at size + 1, which ends the loop.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    ++p.lines;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    for (int k = 0; k < 12; ++k) {
      if (key != kKeys[k]) continue;
      // The version keeps the whole rest of the line, including any later '='.
      if (k == 11) {
        p.version = value;
      } else {
        p.values[k] = std::strtoll(value.c_str(), nullptr, 10);
      }
    }
  }
  return p;
}

// The minimum-rate test comes before every ceiling, so a too-small amount is BELOW_MIN_RATE in any
// category. Category and department compare case-sensitively, so "travel" and unknown categories
// fall through to "OK".
const char* reference_classify(const Policy& p, const char* dept, const char* category, int64_t amount) {
  static const struct {
    const char* category;
    int index;
    const char* flag;
  } ceilings[] = {{"MEAL", kMeal, "OVER_MEAL"},           {"SALARY", kSalary, "OVER_SALARY"},
                  {"BONUS", kBonus, "OVER_BONUS"},        {"OVERTIME", kOvertime, "OVER_OVERTIME"},
                  {"LODGING", kLodging, "OVER_LODGING"},  {"TRANSIT", kTransit, "OVER_TRANSIT"},
                  {"STIPEND", kStipend, "OVER_STIPEND"},  {"TRAINING", kTraining, "OVER_TRAINING"}};
  if (amount < p.values[kMin]) return "BELOW_MIN_RATE";
  if (std::strcmp(category, "TRAVEL") == 0) {
    // With the defaults, an RND trip has a ceiling of 250000 + 50000 = 300000, and an ENG trip has
    // 250000.
    Wide limit = static_cast<Wide>(p.values[kTravel]) +
                 (std::strcmp(dept, "RND") == 0 ? p.values[kRndExtra] : 0);
    // The ceiling saturates at the 64-bit limits.
    if (limit > INT64_MAX) limit = INT64_MAX;
    if (limit < INT64_MIN) limit = INT64_MIN;
    return amount > limit ? "OVER_TRAVEL" : "OK";
  }
  for (const auto& c : ceilings) {
    if (std::strcmp(category, c.category) == 0) return amount > p.values[c.index] ? c.flag : "OK";
  }
  return "OK";
}

// Amounts around every limit, and the extremes.
std::vector<int64_t> probe_amounts(const Policy& p) {
  // Duplicates are harmless. Any limit ±1 that would overflow is left out; the extremes already
  // probe those edges.
  std::vector<int64_t> amounts = {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1, INT64_MAX};
  for (int64_t v : p.values) {
    for (int64_t d : {-1, 0, 1}) {
      int64_t a;
      if (!__builtin_add_overflow(v, d, &a)) amounts.push_back(a);
    }
  }
  int64_t travel_rnd;
  // When travel plus the extra overflows, there is no probe around their sum; the clamped ceiling
  // is then met by the INT64_MAX probes.
  if (!__builtin_add_overflow(p.values[kTravel], p.values[kRndExtra], &travel_rnd)) {
    for (int64_t d : {-1, 0, 1}) {
      int64_t a;
      if (!__builtin_add_overflow(travel_rnd, d, &a)) amounts.push_back(a);
    }
  }
  return amounts;
}

// Amounts 280000, 4510 and 2500001 cents, mirrored at `amounts` below. Under the defaults only E3
// is flagged, because 2500001 > 2500000.
const char kLedger[] =
    "entry_id,emp_code,dept,category,period,amount,note\n"
    "E1,EMP1,RND,TRAVEL,2026-01,2800.00,trip\n"
    "E2,EMP2,ENG,MEAL,2026-01,45.10,lunch\n"
    "E3,EMP3,FIN,SALARY,2026-01,25000.01,pay\n";

// Upper-case hex like SQLite's hex(), stopping at the first zero byte, as c_str() does.
std::string hex_of(const char* text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    out += digits[static_cast<unsigned char>(*c) >> 4];
    out += digits[static_cast<unsigned char>(*c) & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The C interface takes a 32-bit length.
  if (size > UINT32_MAX) return 0;
  const Policy want = reference_policy(data, size);

  // The engine class: every member as the text should leave it.
  static ledgrove::AuditEngine engine(nullptr, nullptr);
  static AuditHandle* const h = audit_create(nullptr, nullptr);
  FUZZ_CHECK(h != nullptr);
  // Both objects are static, so the previous input's policy would persist. The reference starts
  // from the defaults, so both are set back to them first.
  const Policy defaults;
  for (int k = 0; k < 11; ++k) {
    const std::string value = std::to_string(defaults.values[k]);
    engine.set_policy_key(kKeys[k], value);
    FUZZ_CHECK(audit_set_policy_kv(h, kKeys[k], value.c_str()) == 0);
  }
  engine.set_policy_key(kKeys[11], defaults.version);
  FUZZ_CHECK(audit_set_policy_kv(h, kKeys[11], defaults.version.c_str()) == 0);
  FUZZ_CHECK(engine.load_policy_text(reinterpret_cast<const char*>(data), size) == want.lines);
  const int64_t got[11] = {engine.min_rate_cents,     engine.salary_max_cents,  engine.bonus_max_cents,
                           engine.overtime_max_cents, engine.travel_max_cents,  engine.meal_max_cents,
                           engine.lodging_max_cents,  engine.transit_max_cents, engine.stipend_max_cents,
                           engine.training_max_cents, engine.rnd_extra_travel_cents};
  for (int k = 0; k < 11; ++k) FUZZ_CHECK(got[k] == want.values[k]);
  FUZZ_CHECK(engine.policy_version == want.version);

  static const char* const categories[] = {"TRAVEL", "MEAL", "SALARY", "BONUS", "OVERTIME", "LODGING",
                                           "TRANSIT", "STIPEND", "TRAINING", "travel", "OTHER"};
  // Each probe goes through all 11 categories and both departments, so RND's extra ceiling and the
  // lower-case and unknown categories are all compared.
  for (const int64_t amount : probe_amounts(want)) {
    for (const char* category : categories) {
      for (const char* dept : {"RND", "ENG"}) {
        FUZZ_CHECK(std::strcmp(engine.classify_policy(dept, category, amount),
                               reference_classify(want, dept, category, amount)) == 0);
      }
    }
  }

  // The C interface: the same count, and the handle still imports.
  const int count = audit_load_policy_text(h, reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  FUZZ_CHECK(count == want.lines);
  // The getter is compared with the base travel value alone, without the RND extra.
  FUZZ_CHECK(audit_get_travel_limit(h) == want.values[kTravel]);
  AuditLoadResult r;
  // A replacing import, so the row count is exactly 3 whatever earlier inputs stored.
  FUZZ_CHECK(audit_load_csv(h, reinterpret_cast<const uint8_t*>(kLedger), sizeof kLedger - 1, 1, &r) == 0);
  FUZZ_CHECK(r.total_rows == 3 && r.valid_rows == 3);
  int violations = 0;
  const int64_t amounts[3] = {280000, 4510, 2500001};
  const char* const rows[3][2] = {{"RND", "TRAVEL"}, {"ENG", "MEAL"}, {"FIN", "SALARY"}};
  for (int i = 0; i < 3; ++i) {
    violations += std::strcmp(reference_classify(want, rows[i][0], rows[i][1], amounts[i]), "OK") != 0;
  }
  // The expected count comes from the reference classification under this input's policy.
  FUZZ_CHECK(r.policy_violations == static_cast<uint32_t>(violations));
  FUZZ_CHECK(audit_query_row_count(h) == 3);
  // Comparing hex keeps any bytes in the version exact within the JSON.
  const char* meta = audit_query_sql_json(h, "SELECT hex(value) FROM audit_meta WHERE key='policy_version';");
  FUZZ_CHECK(meta != nullptr);
  FUZZ_CHECK(std::string(meta) == "{\"columns\":[\"hex(value)\"],\"rows\":[[\"" + hex_of(want.version.c_str()) + "\"]]}");
  // The static handle must be the only live instance; nothing here creates another.
  FUZZ_CHECK(audit_active_instances() == 1);
  return 0;
}
