/*
 * Checks append_json_escaped: it appends after existing text, escapes only the quote, the
 * backslash and controls, copies DEL, UTF-8 and 0xFF unchanged, and writes "" for null.
 */
#include "engine/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace ledgrove {
namespace {

TEST(JsonEscape, EscapesByTheByteRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", R"("")"},
      {"plain / text \x7f", "\"plain / text \x7f\""},
      {"\"\\\n\r\t", R"("\"\\\n\r\t")"},
      {"\x01\x08\x0b\x1f", R"("\u0001\u0008\u000b\u001f")"},
      {"caf\xC3\xA9 \xFF", "\"caf\xC3\xA9 \xFF\""},
      {"a\"b", R"("a\"b")"},
  };
  for (const auto& c : cases) {
    // The prefix shows the function appends and never clears `out`.
    std::string out = "prefix:";
    append_json_escaped(out, c.in);
    EXPECT_EQ(out, std::string("prefix:") + c.out) << c.in;
  }
  std::string out;
  append_json_escaped(out, nullptr);
  EXPECT_EQ(out, "\"\"");
}

}  // namespace
}  // namespace ledgrove
