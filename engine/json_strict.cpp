#include "engine/json_strict.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace ledgrove {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Length of the well-formed UTF-8 sequence starting at p[0] (at most `left`
// bytes available), or 0 when p[0] does not start one. The ranges of the
// second byte rule out overlong forms, surrogates and values past U+10FFFF.
size_t utf8_sequence_length(const unsigned char* p, size_t left) {
  const unsigned char lead = p[0];
  size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

void append_control_escape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      const char unicode[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(unicode, sizeof unicode);
    }
  }
}

bool is_plain_ascii(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

void append_json_string_strict(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  out += '"';
  while (p < end) {
    // Copy the longest run that needs no attention in one append.
    const unsigned char* run = p;
    while (p < end && is_plain_ascii(*p)) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    if (*p < 0x80) {
      append_control_escape(out, *p++);
    } else if (const size_t n = utf8_sequence_length(p, static_cast<size_t>(end - p)); n != 0) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out += kReplacement;
      ++p;
    }
  }
  out += '"';
}

void append_json_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char text[32];  // the shortest form of any double needs at most 24
  auto result = std::to_chars(text, text + sizeof text, v);
  // The plain form is the shorter text, but for a whole number past 2^53
  // it spells out every digit of the exact value ("51134428717825792");
  // the exponent form keeps to the digits needed (5.113442871782579e+16).
  const std::string_view plain(text, static_cast<size_t>(result.ptr - text));
  const size_t digits = plain.size() - (v < 0 ? 1 : 0);
  if (plain.find_first_of(".e") == std::string_view::npos && digits > 16) {
    result = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
  }
  out.append(text, result.ptr);
}

}  // namespace ledgrove
