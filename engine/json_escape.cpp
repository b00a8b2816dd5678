#include "engine/json_escape.h"

#include <array>
#include <cstddef>

namespace ledgrove {
namespace {

// Bytes that leave the plain run: the terminator, controls, quote,
// backslash. A table makes the scan one load and one test per byte.
constexpr std::array<bool, 256> kNeedsAttention = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// The first byte at or after `p` that needs attention, four bytes a step.
// Each byte is read only after the one before it passed, so nothing past
// the terminator is ever read.
const unsigned char* plain_run_end(const unsigned char* p) {
  for (;; p += 4) {
    if (kNeedsAttention[p[0]]) return p;
    if (kNeedsAttention[p[1]]) return p + 1;
    if (kNeedsAttention[p[2]]) return p + 2;
    if (kNeedsAttention[p[3]]) return p + 3;
  }
}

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
      p = plain_run_end(p);
      out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      if (*p == '\0') break;
      append_escape(out, *p++);
    }
  }
  out += '"';
}

}  // namespace ledgrove
