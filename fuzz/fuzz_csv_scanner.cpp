// The CSV record scanner on any bytes: every record is walked, every field
// unescaped into buffers of many sizes. Slices stay inside the input,
// positions only grow, the scan ends, and both the scan and unescaping
// agree with a small independent reference written from the dialect's
// rules.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <ledgrove/csv.h>

#include "fuzz/fuzz_check.h"
#include "fuzz/reference_scanner.h"

namespace {

// The unescaping rule, written out plainly: enclosing quotes dropped,
// a doubled quote written once, everything else as it stands.
std::string reference_unescape(const CsvField& f) {
  const uint8_t* p = f.ptr;
  uint32_t n = f.len;
  if (!f.quoted) return std::string(reinterpret_cast<const char*>(p), n);
  if (n >= 2 && p[0] == '"' && p[n - 1] == '"') {
    ++p;
    n -= 2;
  }
  std::string out;
  for (uint32_t i = 0; i < n; ++i) {
    out += static_cast<char>(p[i]);
    if (p[i] == '"' && i + 1 < n && p[i + 1] == '"') ++i;
  }
  return out;
}

// `block` is a heap block of `largest` bytes; the buffer of `size` bytes
// sits at its end, so a write past the buffer is caught by ASan.
void check_unescape_into(const CsvField& field, const std::string& full, char* block, uint32_t largest,
                         uint32_t size) {
  char* dst = block + (largest - size);
  const uint32_t written = csv_unescape_field(&field, dst, size);
  FUZZ_CHECK(written < size);
  FUZZ_CHECK(written == std::min<uint32_t>(static_cast<uint32_t>(full.size()), size - 1));
  FUZZ_CHECK(dst[written] == '\0');
  FUZZ_CHECK(std::memcmp(dst, full.data(), written) == 0);
}

// Every buffer size up to two past the text for short fields; for long
// ones the small sizes, every size near the end, and a stride between.
void check_unescape(const CsvField& field) {
  const std::string full = reference_unescape(field);
  FUZZ_CHECK(csv_unescape_field(&field, nullptr, 8) == 0);
  char untouched = 'x';
  FUZZ_CHECK(csv_unescape_field(&field, &untouched, 0) == 0 && untouched == 'x');
  const uint32_t largest = static_cast<uint32_t>(full.size()) + 2;
  std::unique_ptr<char[]> block(new char[largest]);
  constexpr uint32_t kEvery = 16;
  for (uint32_t size = 1; size <= largest; ++size) {
    const bool near_end = size + 4 >= largest;
    if (size <= kEvery || near_end || size % 29 == 0) check_unescape_into(field, full, block.get(), largest, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint32_t len = static_cast<uint32_t>(size);
  CsvCursor cursor;
  std::memset(&cursor, 0xA5, sizeof cursor);
  const int header = csv_cursor_init(&cursor, data, len);
  fuzzing::ReferenceScanner reference(data, len);
  uint32_t header_cols = 0;
  FUZZ_CHECK(header == reference.header(&header_cols));
  FUZZ_CHECK(cursor.header_cols == header_cols && cursor.pos == reference.pos && cursor.line == reference.line);
  FUZZ_CHECK(cursor.len == len && cursor.pos <= len && cursor.rows_read == 0);
  FUZZ_CHECK(cursor.line >= 1 && cursor.line <= len + 1);
  if (len > 0) FUZZ_CHECK(cursor.header_cols >= 1 && cursor.header_cols <= len + 1);
  if (header == 1) FUZZ_CHECK(cursor.pos == len);

  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  uint32_t last_pos = cursor.pos;
  uint32_t last_line = cursor.line;
  uint32_t records = 0;
  int rc;
  while ((rc = csv_cursor_next(&cursor, &record)) != 0) {
    FUZZ_CHECK(rc == 1 || rc == -1);
    ++records;
    const fuzzing::ReferenceScanner::Record want = reference.next();
    FUZZ_CHECK(rc == want.rc && cursor.pos == reference.pos && cursor.line == reference.line);
    FUZZ_CHECK(record.line_number == want.line_number && record.col_count == want.col_count);
    FUZZ_CHECK(record.unclosed_quote == want.unclosed_quote && record.multiline == want.multiline &&
               record.quoted_comma == want.quoted_comma);
    for (size_t i = 0; i < want.fields.size() && i < 12; ++i) {
      const CsvField& f = record.fields[i];
      FUZZ_CHECK(f.ptr == data + want.fields[i].start && f.len == want.fields[i].len &&
                 f.quoted == want.fields[i].quoted);
    }
    // Each record consumes at least one byte, so the scan ends.
    FUZZ_CHECK(cursor.pos > last_pos && cursor.pos <= len);
    FUZZ_CHECK(records <= len);
    FUZZ_CHECK(cursor.line >= last_line);
    FUZZ_CHECK(record.row_number == records && cursor.rows_read == records);
    FUZZ_CHECK(record.line_number == last_line);
    FUZZ_CHECK(record.col_count >= 1 && record.col_count <= cursor.pos - last_pos + 1);
    FUZZ_CHECK(record.unclosed_quote == (rc == -1 ? 1u : 0u));
    if (rc == -1) FUZZ_CHECK(cursor.pos == len);
    const uint32_t sliced = record.col_count < 12 ? record.col_count : 12;
    // An open field at the end of the buffer gets no slice.
    const uint32_t complete = rc == -1 ? std::min(sliced, record.col_count - 1) : sliced;
    const uint8_t* previous_end = data + last_pos;
    for (uint32_t i = 0; i < complete; ++i) {
      const CsvField& f = record.fields[i];
      FUZZ_CHECK(f.ptr >= previous_end && f.ptr + f.len <= data + cursor.pos);
      FUZZ_CHECK(f.quoted == (std::memchr(f.ptr, '"', f.len) != nullptr ? 1u : 0u));
      previous_end = f.ptr + f.len;
      check_unescape(f);
    }
    last_pos = cursor.pos;
    last_line = cursor.line;
  }
  FUZZ_CHECK(cursor.pos == len || len == 0);
  FUZZ_CHECK(reference.next().rc == 0);
  FUZZ_CHECK(csv_cursor_next(&cursor, &record) == 0);
  return 0;
}
