#include "engine/cents_text.h"

namespace ledgrove {

std::string format_cents(int64_t cents) {
  // The magnitude in unsigned arithmetic: -INT64_MIN does not fit int64_t.
  const bool negative = cents < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  const uint64_t fraction = magnitude % 100;
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 100);
  text += '.';
  text += static_cast<char>('0' + fraction / 10);
  text += static_cast<char>('0' + fraction % 10);
  return text;
}

}  // namespace ledgrove
