// JSON that every conforming reader accepts (RFC 8259), whatever bytes or
// numbers it is given. The engine's own escaper (json_escape.h) keeps its
// byte-for-byte rules for the outputs that promise them; everything that
// promises valid JSON writes through these two functions instead.
#ifndef LEDGROVE_ENGINE_JSON_STRICT_H_
#define LEDGROVE_ENGINE_JSON_STRICT_H_

#include <string>
#include <string_view>

namespace ledgrove {

// Appends `bytes` (zero bytes included) to `out` as a quoted JSON string.
// Well-formed UTF-8 is copied unchanged; every byte that is not part of a
// well-formed UTF-8 sequence (a stray continuation byte, a truncated or
// overlong sequence, a surrogate, a code point past U+10FFFF) becomes one
// U+FFFD. Quotation mark and backslash are escaped, \b \f \n \r \t for
// those controls, \u00XX for the other bytes 0x00-0x1F.
void append_json_string_strict(std::string& out, std::string_view bytes);

// Appends `v` as a JSON number: the shortest text that reads back as the
// same double, with no more significant digits than that needs (so 0.1 is
// "0.1", 1e20 is "1e+20", 2^60 is "1.152921504606847e+18"). NaN and the
// infinities, which JSON cannot write, become null.
void append_json_double(std::string& out, double v);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_JSON_STRICT_H_
