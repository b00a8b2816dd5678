/*
 * Builds a CSV ledger from a LedgerSpec, one row per step of a linear congruential generator
 * seeded from `seed`, so the same spec always gives the same text.
 */
#include "tests/reliability/ledger_text.h"

#include <cstdio>

namespace reliability {

std::string make_ledger(const LedgerSpec& shape) {
  static const char* const kDepts[] = {"ENG", "FIN", "HR", "IT", "LEGAL", "OPS", "PEOPLE", "RND"};
  static const char* const kCategories[] = {"TRAVEL",  "MEAL",    "SALARY",  "BONUS",   "OVERTIME",
                                            "LODGING", "TRANSIT", "STIPEND", "TRAINING"};
  std::string csv = "entry_id,emp_code,dept,category,period,amount,note\n";
  csv.reserve(static_cast<size_t>(shape.rows) * 80 + 64);
  uint32_t state = shape.seed * 2654435761u + 1;
  char line[256];
  for (uint32_t i = 0; i < shape.rows; ++i) {
    state = state * 1664525u + 1013904223u;
    const uint32_t id = shape.first_id + i;
    // Such a row has three fields instead of seven, and the step skips the negative sign, so a bad
    // last row leaves no negative amount.
    if (state % 97 == 0) {  // a row with a wrong column count
      std::snprintf(line, sizeof line, "X-%08u,E%05u,OPS\n", id, state % 10000);
      csv += line;
      continue;
    }
    const bool negative = shape.negative_last && i + 1 == shape.rows;
    // Below 3000000 cents; 123456 cents prints as 1234.56 and 5 cents as 0.05.
    const uint32_t cents = (state >> 8) % 3000000;
    // When bit 4 of the state is set the note is quoted and holds a comma; the month runs from 01
    // to 12.
    std::snprintf(line, sizeof line, "EXP-%08u,E%05u,%s,%s,2026-%02u,%s%u.%02u,%s%u%s\n", id,
                  (state >> 4) % 10000, kDepts[state % 8], kCategories[(state >> 3) % 9], 1 + (state >> 5) % 12,
                  negative ? "-" : "", cents / 100, cents % 100, (state & 16) ? "\"note, with comma " : "note ",
                  state % 1000, (state & 16) ? "\"" : "");
    csv += line;
  }
  return csv;
}

}  // namespace reliability
