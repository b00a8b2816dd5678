// Amounts for people: cents shown as currency units with two decimals.
#ifndef LEDGROVE_ENGINE_CENTS_TEXT_H_
#define LEDGROVE_ENGINE_CENTS_TEXT_H_

#include <cstdint>
#include <string>

namespace ledgrove {

// "1234.50" for 123450, "-0.07" for -7; exact for every int64_t, INT64_MIN
// included. Integer arithmetic only.
std::string format_cents(int64_t cents);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_CENTS_TEXT_H_
