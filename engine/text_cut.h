// Cutting unescaped CSV text to the length a column keeps.
#ifndef LEDGROVE_ENGINE_TEXT_CUT_H_
#define LEDGROVE_ENGINE_TEXT_CUT_H_

#include <cstdint>

#include <ledgrove/csv.h>

namespace ledgrove {

// Bytes past the kept length that a field buffer must also hold, so that
// the cut can see whether it falls inside a UTF-8 sequence.
inline constexpr uint32_t kUtf8Lookahead = 3;

// Returns how many of the `written` bytes of `text` to keep when at most
// `limit` may stay: `limit`, or less when that cut would split a
// well-formed multi-byte UTF-8 sequence, which is then dropped whole.
// Malformed sequences are cut where they stand. `text` holds at least
// min(written, limit + kUtf8Lookahead) bytes.
uint32_t utf8_safe_cut(const char* text, uint32_t written, uint32_t limit);

// One text column as the database keeps it: the unescaped field, cut to
// `Keep` bytes without splitting a UTF-8 character, zero-terminated.
template <uint32_t Keep>
class TextColumn {
 public:
  const char* assign(const CsvField& field) {
    const uint32_t written = csv_unescape_field(&field, text, sizeof text);
    cut = written > Keep;
    length = utf8_safe_cut(text, written, Keep);
    text[length] = '\0';
    return text;
  }
  const char* c_str() const { return text; }
  uint32_t size() const { return length; }
  // Whether the field held more than `Keep` bytes, so that some were lost.
  bool was_cut() const { return cut; }

 private:
  char text[Keep + kUtf8Lookahead + 1];
  uint32_t length = 0;
  bool cut = false;
};

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_TEXT_CUT_H_
