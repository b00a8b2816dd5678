#include "engine/json_escape.h"

#include <cstddef>

namespace ledgrove {
namespace {

// Bytes that leave the plain run: the terminator, controls, quote, backslash.
constexpr bool needs_attention(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(unicode, sizeof unicode);
    }
  }
}

}  // namespace

void append_json_escaped(std::string& out, const char* text) {
  out += '"';
  if (text != nullptr) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
      // Copy the longest run of bytes that need no escaping in one append.
      const unsigned char* run = p;
      while (!needs_attention(*p)) ++p;
      out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      if (*p == '\0') break;
      append_escape(out, *p++);
    }
  }
  out += '"';
}

}  // namespace ledgrove
