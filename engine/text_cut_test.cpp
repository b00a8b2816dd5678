#include "engine/text_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace ledgrove {
namespace {

TEST(TextCut, NeverSplitsAWellFormedSequence) {
  const struct {
    std::string text;
    uint32_t limit;
    uint32_t keep;
  } cases[] = {
      {"abc", 5, 3},                        // shorter than the limit
      {"abcdef", 3, 3},                     // plain ASCII
      {"ab\xC3\xA9", 3, 2},                 // inside a 2-byte sequence
      {"ab\xC3\xA9z", 4, 4},                // right after it
      {"a\xE2\x82\xAC", 2, 1},              // inside a 3-byte sequence, after the lead
      {"a\xE2\x82\xAC", 3, 1},              // inside it, after a continuation
      {"\xF0\x9F\x98\x80", 3, 0},           // inside a 4-byte sequence
      {"ab\xC3z", 3, 3},                    // a lead byte without continuation
      {"ab\x82\x82\x82\x82", 3, 3},         // stray continuations
      {"a\xE2\x82z", 2, 2},                 // a truncated sequence in the input
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_safe_cut(c.text.data(), static_cast<uint32_t>(c.text.size()), c.limit), c.keep)
        << c.text << " / " << c.limit;
  }
}

}  // namespace
}  // namespace ledgrove
