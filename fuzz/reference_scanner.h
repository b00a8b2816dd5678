// A CSV record scanner written from the dialect's rules, plainly and over
// offsets, for differential checks of the real one in the fuzz targets.
#ifndef LEDGROVE_FUZZ_REFERENCE_SCANNER_H_
#define LEDGROVE_FUZZ_REFERENCE_SCANNER_H_

#include <cstdint>
#include <vector>

namespace fuzzing {

class ReferenceScanner {
 public:
  ReferenceScanner(const uint8_t* data, uint32_t len) : d(data), len(len) {}

  struct Field {
    uint32_t start, len, quoted;
  };
  struct Record {
    int rc = 0;
    uint32_t line_number = 0, col_count = 0, unclosed_quote = 0, multiline = 0, quoted_comma = 0;
    std::vector<Field> fields;  // without the open field of an unclosed quote
  };

  // The header: its column count and whether a quote stayed open.
  int header(uint32_t* cols) {
    if (d == nullptr || len == 0) {
      *cols = 0;
      return 0;
    }
    uint32_t count = 1;
    bool in_quotes = false;
    while (pos < len) {
      const uint8_t c = d[pos++];
      if (c == '"') {
        quote(in_quotes);
      } else if (c == ',' && !in_quotes) {
        ++count;
      } else if (c == '\n') {
        ++line;
        if (!in_quotes) break;
      }
    }
    *cols = count;
    return in_quotes ? 1 : 0;
  }

  Record next() {
    Record r;
    if (pos >= len) return r;
    r.line_number = line;
    const uint32_t record_start = pos;
    uint32_t field_start = pos, field_quoted = 0;
    bool in_quotes = false;
    while (pos < len) {
      const uint8_t c = d[pos++];
      if (c == '\n') {
        ++line;
        if (in_quotes) {
          r.multiline = 1;
          continue;
        }
        uint32_t end = pos - 1;
        if (end > record_start && d[end - 1] == '\r') --end;
        r.fields.push_back({field_start, end - field_start, field_quoted});
        r.col_count = static_cast<uint32_t>(r.fields.size());
        r.rc = 1;
        return r;
      }
      if (c == ',') {
        if (in_quotes) {
          r.quoted_comma = 1;
          continue;
        }
        r.fields.push_back({field_start, pos - 1 - field_start, field_quoted});
        field_start = pos;
        field_quoted = 0;
      } else if (c == '"') {
        field_quoted = 1;
        quote(in_quotes);
      }
    }
    if (in_quotes) {
      r.unclosed_quote = 1;
      r.col_count = static_cast<uint32_t>(r.fields.size()) + 1;
      r.rc = -1;
      return r;
    }
    uint32_t end = len;
    if (d[len - 1] == '\r') --end;
    r.fields.push_back({field_start, end - field_start, field_quoted});
    r.col_count = static_cast<uint32_t>(r.fields.size());
    r.rc = 1;
    return r;
  }

  uint32_t pos = 0;
  uint32_t line = 1;

 private:
  // A quote just read at pos - 1: an escaped pair inside quotes is
  // consumed whole; any other quote opens or closes a quoted section.
  void quote(bool& in_quotes) {
    if (in_quotes && pos < len && d[pos] == '"') {
      ++pos;
    } else {
      in_quotes = !in_quotes;
    }
  }

  const uint8_t* d;
  uint32_t len;
};

}  // namespace fuzzing

#endif  // LEDGROVE_FUZZ_REFERENCE_SCANNER_H_
