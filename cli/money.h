// Amounts for people: cents shown as currency units with two decimals.
#ifndef LEDGROVE_CLI_MONEY_H_
#define LEDGROVE_CLI_MONEY_H_

#include <cstdint>
#include <string>

namespace ledgrove::cli {

// "1234.50" for 123450, "-0.07" for -7; exact for every int64_t, INT64_MIN
// included. Integer arithmetic only.
std::string format_cents(int64_t cents);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_MONEY_H_
