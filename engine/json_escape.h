// The one JSON string writer of the system: SQL results, department totals
// and the check driver's report all escape their texts through it.
#ifndef LEDGROVE_ENGINE_JSON_ESCAPE_H_
#define LEDGROVE_ENGINE_JSON_ESCAPE_H_

#include <string>

namespace ledgrove {

// Appends `text` (up to its first zero byte) to `out` as a JSON string:
// quotation mark and backslash escaped, \n \r \t for those controls,
// \u00XX for the other bytes 0x01-0x1F; every other byte, UTF-8 included,
// is copied unchanged. A null `text` appends "".
void append_json_escaped(std::string& out, const char* text);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_JSON_ESCAPE_H_
