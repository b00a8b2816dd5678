// Cutting unescaped CSV text to the length a column keeps.
#ifndef LEDGROVE_ENGINE_TEXT_CUT_H_
#define LEDGROVE_ENGINE_TEXT_CUT_H_

#include <cstdint>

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

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_TEXT_CUT_H_
