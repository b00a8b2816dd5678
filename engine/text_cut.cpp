#include "engine/text_cut.h"

namespace ledgrove {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the sequence a lead byte starts; 0 for a byte that starts none.
uint32_t sequence_length(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

uint32_t utf8_safe_cut(const char* text, uint32_t written, uint32_t limit) {
  if (written <= limit) return written;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (limit == 0 || !is_continuation(s[limit])) return limit;

  // The byte after the cut continues a sequence: walk back over
  // at most three continuation bytes to the byte that should lead them.
  uint32_t lead = limit - 1;
  while (lead > 0 && limit - lead < 4 && is_continuation(s[lead])) --lead;
  const uint32_t n = sequence_length(s[lead]);
  if (n == 0 || lead + n <= limit || lead + n > written) return limit;
  for (uint32_t i = limit; i < lead + n; ++i) {
    if (!is_continuation(s[i])) return limit;
  }
  return lead;
}

}  // namespace ledgrove
