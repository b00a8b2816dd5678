/*
 * Checks both strict writers against fixed inputs and the exact text each must produce, for byte
 * strings and for doubles, edge values included.
 */
#include "engine/json_strict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ledgrove {
namespace {

using namespace std::string_literals;

// Each invalid byte becomes its own U+FFFD. In "\xE2\x82x", E2 starts a three-byte sequence that
// 'x' cuts short, so E2 is replaced; 82 then fails alone as a stray continuation byte, giving two
// replacements before 'x'. The last case shows a U+FFFD already in the input passes through
// unchanged.
TEST(JsonStrict, StringsAreValidUtf8WithEveryBadByteReplaced) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain / text \x7f", "\"plain / text \x7f\""},
      {"\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
      {"a\0b\x01\x1f"s, R"("a\u0000b\u0001\u001f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\x80", "\"" + fffd + "\""},                            // stray continuation byte
      {"\xFF\xFE", "\"" + fffd + fffd + "\""},                 // never in UTF-8
      {"\xC3", "\"" + fffd + "\""},                            // cut at the end
      {"\xE2\x82x", "\"" + fffd + fffd + "x\""},               // cut inside, each byte replaced
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},                 // overlong '/'
      {"\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""},      // overlong, three bytes
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},      // surrogate U+D800
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // past U+10FFFF
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},            // U+10FFFF itself
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    std::string out = "prefix:";
    append_json_string_strict(out, c.in);
    EXPECT_EQ(out, "prefix:" + c.out) << c.in;
  }
}

// 9007199254740993.0 rounds to 2^53, whose 16 digits stay plain (the minus sign isn't counted).
// 2^60 would need 19 plain digits, past 16, so it switches to the exponent form.
// 123456789.12345678 contains a '.', so it stays plain.
TEST(JsonStrict, DoublesAreShortestRoundTripOrNull) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {100.0, "100"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e20, "1e+20"},
      {0.00001, "1e-05"},
      {123456789.12345678, "123456789.12345678"},
      {9007199254740993.0, "9007199254740992"},
      {-9007199254740992.0, "-9007199254740992"},
      {1152921504606846976.0, "1.152921504606847e+18"},
      {-1e300, "-1e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    // A fresh empty string, so the whole output is compared.
    std::string out;
    append_json_double(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace ledgrove
