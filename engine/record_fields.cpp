/*
 * Re-splits one CSV record byte by byte, toggling quote state the way the scanner does, cutting a
 * field at each comma outside quotes and stopping at the first line feed outside them. Along the
 * way it notes quoted sections that open mid-field, whether they closed on their line or ran past
 * it, and carriage returns that end no line. record_needs_split is the cheap test, two memchr
 * scans, that decides whether a record needs this walk.
 */
#include "engine/record_fields.h"

#include <cstring>

namespace ledgrove {

bool record_needs_split(const uint8_t* data, uint32_t start, uint32_t end) {
  const uint32_t n = end - start;
  return std::memchr(data + start, '"', n) != nullptr ||
         std::memchr(data + start, '\r', n) != nullptr;
}

RecordFields split_record(const uint8_t* data, uint32_t len, uint32_t start, uint32_t end,
                          uint32_t first_line) {
  RecordFields r;
  uint32_t line = first_line;
  uint32_t field_start = start;
  uint32_t quoted = 0;
  bool in_quotes = false;
  bool open_mid_field = false;  // the open section started after its field's first byte
  uint32_t open_line = 0;
  bool crossed_line = false;
  const auto end_field = [&](uint32_t stop) {
    r.fields.push_back(CsvField{data + field_start, stop - field_start, quoted});
  };
  for (uint32_t p = start; p < end; ++p) {
    const uint8_t c = data[p];
    if (c == '"') {
      quoted = 1;
      // Inside quotes a doubled quote is one quote and keeps the section open.
      if (in_quotes && p + 1 < len && data[p + 1] == '"') {
        ++p;
        continue;
      }
      in_quotes = !in_quotes;
      if (in_quotes) {
        // A quote that is not its field's first byte, as in 12" pipe, opens a mid-field section.
        open_mid_field = p != field_start;
        open_line = line;
        crossed_line = false;
      } else if (open_mid_field) {
        if (crossed_line && r.runaway_line == 0) {
          r.runaway_line = open_line;
          // fields.size() is the open field's index, since only the fields before it have been
          // pushed.
          r.runaway_field = static_cast<uint32_t>(r.fields.size());
        } else if (!crossed_line && r.mid_field_quotes++ == 0) {
          r.mid_field_line = open_line;
        }
      }
    } else if (c == ',' && !in_quotes) {
      end_field(p);
      field_start = p + 1;
      quoted = 0;
    } else if (c == '\n') {
      if (in_quotes) {
        ++line;
        crossed_line = true;
        continue;
      }
      uint32_t stop = p;
      // The start check keeps an empty record from reading the byte before it.
      if (stop != start && data[stop - 1] == '\r') --stop;
      end_field(stop);
      return r;
    } else if (c == '\r' && !in_quotes) {
      const bool ends_line = p + 1 < len && data[p + 1] == '\n';
      // A carriage return at the very end of the buffer is not counted; the final field drops it
      // instead.
      if (!ends_line && p + 1 != len && r.lone_crs++ == 0) r.lone_cr_line = line;
    }
  }
  if (in_quotes) {
    // Unclosed at the end of the buffer: the open field gets no slice.
    if (open_mid_field && r.runaway_line == 0) {
      r.runaway_line = open_line;
      r.runaway_field = static_cast<uint32_t>(r.fields.size());
    }
    return r;
  }
  uint32_t stop = end;
  if (end > start && data[end - 1] == '\r') --stop;
  end_field(stop);
  return r;
}

}  // namespace ledgrove
