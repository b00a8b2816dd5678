// The ledger as the import reads it: which column holds what, how many
// bytes of each text the database keeps, and the flags a stored row can
// carry. The import, the ledger check and every front end take these
// facts from here, so that they cannot drift apart.
#ifndef LEDGROVE_ENGINE_LEDGER_LAYOUT_H_
#define LEDGROVE_ENGINE_LEDGER_LAYOUT_H_

#include <cstdint>

#include <ledgrove/csv.h>

namespace ledgrove {

// Column positions in a ledger row (0-based). Fields after the note are
// ignored; the import never reads the header's names.
enum LedgerColumn : uint32_t { kEntryId, kEmpCode, kDept, kCategory, kPeriod, kAmount, kNote };
inline constexpr uint32_t kLedgerColumnCount = 7;

struct LedgerColumnInfo {
  const char* name;       // as the header of an export names it
  uint32_t stored_bytes;  // bytes of the unescaped text kept; 0 for the amount (stored as cents)
};

inline constexpr LedgerColumnInfo kLedgerColumns[kLedgerColumnCount] = {
    {"entry_id", 31}, {"emp_code", 31}, {"dept", 23},  {"category", 23},
    {"period", 15},   {"amount", 0},    {"note", 255},
};

// Bytes of column `c` that the database keeps.
constexpr uint32_t stored_bytes(LedgerColumn c) { return kLedgerColumns[c].stored_bytes; }

// The raw slice of column `c` of a record, or an empty field when the
// record has fewer fields: a missing amount reads as empty.
inline constexpr uint8_t kNoFieldBytes[1] = {0};
inline CsvField ledger_field(const CsvRecord& record, uint32_t c) {
  if (c < record.col_count && c < 12) return record.fields[c];
  return CsvField{kNoFieldBytes, 0, 0};
}

// The policy's vocabulary: the categories with a ceiling of their own,
// each with the flag of a row above it, in the order the classification
// tests them, and the department whose travel ceiling has an allowance.
struct CategoryRule {
  const char* category;
  const char* over_flag;
};
inline constexpr uint32_t kCategoryRuleCount = 9;
inline constexpr CategoryRule kCategoryRules[kCategoryRuleCount] = {
    {"TRAVEL", "OVER_TRAVEL"},   {"MEAL", "OVER_MEAL"},         {"SALARY", "OVER_SALARY"},
    {"BONUS", "OVER_BONUS"},     {"OVERTIME", "OVER_OVERTIME"}, {"LODGING", "OVER_LODGING"},
    {"TRANSIT", "OVER_TRANSIT"}, {"STIPEND", "OVER_STIPEND"},   {"TRAINING", "OVER_TRAINING"},
};
inline constexpr char kTravelAllowanceDept[] = "RND";

inline constexpr char kFlagOk[] = "OK";
inline constexpr char kFlagBelowMinRate[] = "BELOW_MIN_RATE";

// Every flag a stored row can carry, "OK" first.
inline constexpr uint32_t kPolicyFlagCount = 2 + kCategoryRuleCount;
inline constexpr const char* kPolicyFlags[kPolicyFlagCount] = {
    kFlagOk,
    kFlagBelowMinRate,
    kCategoryRules[0].over_flag,
    kCategoryRules[1].over_flag,
    kCategoryRules[2].over_flag,
    kCategoryRules[3].over_flag,
    kCategoryRules[4].over_flag,
    kCategoryRules[5].over_flag,
    kCategoryRules[6].over_flag,
    kCategoryRules[7].over_flag,
    kCategoryRules[8].over_flag,
};

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_LEDGER_LAYOUT_H_
