// Generated ledgers for the reliability harnesses: deterministic, with
// every department and category, quoted notes and a bad row now and then.
#ifndef LEDGROVE_TESTS_RELIABILITY_LEDGER_TEXT_H_
#define LEDGROVE_TESTS_RELIABILITY_LEDGER_TEXT_H_

#include <cstdint>
#include <string>

namespace reliability {

struct LedgerSpec {
  uint32_t rows = 100;
  uint32_t first_id = 0;         // entry ids run from here
  uint32_t seed = 1;             // varies amounts and notes
  bool negative_last = false;    // the last row's amount is negative
};

std::string make_ledger(const LedgerSpec& shape);

}  // namespace reliability

#endif  // LEDGROVE_TESTS_RELIABILITY_LEDGER_TEXT_H_
