// Quote-aware record scanner and field unescaping over a caller's buffer.
//
// Only three bytes ever change what the scanner does: the comma, the line
// feed and the double quote, and they matter the same way inside and outside
// a quoted section (a comma or line feed inside quotes still sets a record
// flag, and the line count covers every line feed). Everything between two
// of them is therefore skipped in bulk by for_each_special, and the per-byte
// logic runs only on those three bytes. A carriage return matters only as
// the byte before a record's line feed or the buffer's last byte, so it is
// looked at only when a record ends.

#include <ledgrove/csv.h>

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t kQuote = '"';
constexpr uint8_t kComma = ',';
constexpr uint8_t kLineFeed = '\n';
constexpr uint8_t kCarriageReturn = '\r';
constexpr uint32_t kMaxSlices = 12;

constexpr size_t kBlock = 64;

// Bit i is set when block[i] is a comma, a line feed or a double quote.
uint64_t special_mask(const uint8_t* block) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8(static_cast<char>(kQuote));
  const __m128i comma = _mm_set1_epi8(static_cast<char>(kComma));
  const __m128i line_feed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  uint64_t mask = 0;
  for (size_t i = 0; i < kBlock; i += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote),
                                  _mm_cmpeq_epi8(bytes, comma)),
                     _mm_cmpeq_epi8(bytes, line_feed));
    mask |=
        static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(hits)))
        << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const uint8_t c = block[i];
    const bool special = c == kQuote || c == kComma || c == kLineFeed;
    mask |= static_cast<uint64_t>(special) << i;
  }
  return mask;
#endif
}

// The mask of the buffer's last, short block: the zero bytes that pad it are
// never special.
[[gnu::noinline]] uint64_t tail_mask(const uint8_t* block, const uint8_t* end) {
  uint8_t padded[kBlock] = {};
  memcpy(padded, block, static_cast<size_t>(end - block));
  return special_mask(padded);
}

// Calls visit(q, p) for each comma, line feed and double quote q in
// [start, end), in order. Blocks of 64 bytes are turned into bit masks once
// and then only the set bits are visited. p is the position after the bytes
// consumed so far; visit advances it (past both quotes of an escaped pair,
// whose second quote is then passed over) and returns true to stop.
// Returns p when visit stopped, or null when every special byte was visited.
template <typename Visit>
const uint8_t* for_each_special(const uint8_t* start, const uint8_t* end,
                                Visit&& visit) {
  const uint8_t* p = start;
  const size_t total = static_cast<size_t>(end - start);
  for (size_t at = 0; at < total; at += kBlock) {
    const uint8_t* const block = start + at;
    uint64_t mask =
        total - at >= kBlock ? special_mask(block) : tail_mask(block, end);
    for (; mask != 0; mask &= mask - 1) {
      const uint8_t* const q = block + __builtin_ctzll(mask);
      if (q < p) continue;
      if (visit(q, p)) return p;
    }
  }
  return nullptr;
}

// Consumes the double quote at p. Inside a quoted section a second quote
// right after it makes an escaped pair, consumed whole, and the section stays
// open; any other quote opens or closes a section. Returns the position after
// what was consumed.
const uint8_t* take_quote(const uint8_t* p, const uint8_t* end,
                          bool& in_quotes) {
  ++p;
  if (in_quotes && p < end && *p == kQuote) return p + 1;
  in_quotes = !in_quotes;
  return p;
}

uint32_t offset(const uint8_t* from, const uint8_t* to) {
  return static_cast<uint32_t>(to - from);
}

// The state of one csv_cursor_next call. It is kept in locals rather than in
// the caller's structures while the bytes are walked, and written back once
// the record is complete.
class RecordScan {
 public:
  RecordScan(const CsvCursor& cursor, CsvRecord& record)
      : record_(record),
        data_(cursor.data),
        end_(cursor.data + cursor.len),
        start_(cursor.data + cursor.pos),
        field_start_(start_),
        line_(cursor.line) {}

  // Walks the record and stores its slices and flags; returns the result of
  // csv_cursor_next. next_pos and line tell where the cursor stands after it.
  int run() {
    const uint8_t* after = for_each_special(
        start_, end_, [this](const uint8_t* q, const uint8_t*& next) {
          return visit(q, next);
        });
    if (after != nullptr) return 1;
    next_pos_ = end_;
    return finish_at_end();
  }

  uint32_t next_pos() const { return offset(data_, next_pos_); }
  uint32_t line() const { return line_; }

 private:
  // Handles the special byte at q and sets next past what it consumed;
  // returns true when the record ends there.
  bool visit(const uint8_t* q, const uint8_t*& next) {
    if (*q == kQuote) {
      field_quoted_ = 1;
      next = take_quote(q, end_, in_quotes_);
      return false;
    }
    next = q + 1;
    if (*q == kComma) {
      on_comma(next);
      return false;
    }
    return on_line_feed(next);
  }

  // after points past the comma.
  void on_comma(const uint8_t* after) {
    if (in_quotes_) {
      record_.quoted_comma = 1;
      return;
    }
    end_field(after - 1);
    field_start_ = after;
    field_quoted_ = 0;
  }

  // after points past the line feed. Returns true when the record ends here.
  bool on_line_feed(const uint8_t* after) {
    ++line_;
    if (in_quotes_) {
      record_.multiline = 1;
      return false;
    }
    const uint8_t* stop = after - 1;
    if (stop != start_ && stop[-1] == kCarriageReturn) --stop;
    end_field(stop);
    record_.col_count = fields_;
    next_pos_ = after;
    return true;
  }

  int finish_at_end() {
    if (in_quotes_) {
      // The open field counts as a column but gets no slice.
      record_.unclosed_quote = 1;
      record_.col_count = fields_ + 1;
      return -1;
    }
    const uint8_t* stop = end_;
    if (end_[-1] == kCarriageReturn) --stop;
    end_field(stop);
    record_.col_count = fields_;
    return 1;
  }

  void end_field(const uint8_t* stop) {
    if (fields_ < kMaxSlices) {
      record_.fields[fields_] =
          CsvField{field_start_, offset(field_start_, stop), field_quoted_};
    }
    ++fields_;
  }

  CsvRecord& record_;
  const uint8_t* const data_;
  const uint8_t* const end_;
  const uint8_t* const start_;
  const uint8_t* field_start_;
  const uint8_t* next_pos_ = nullptr;
  uint32_t line_;
  uint32_t fields_ = 0;
  uint32_t field_quoted_ = 0;
  bool in_quotes_ = false;
};

// Copies a quoted slice's text: a doubled quote becomes one, every other
// byte (a lone quote too) is kept. Writes at most cap bytes; returns how many.
uint32_t copy_unescaped(const uint8_t* src, uint32_t len, char* dst,
                        uint32_t cap) {
  uint32_t read = 0;
  uint32_t written = 0;
  while (read < len && written < cap) {
    const void* quote = memchr(src + read, kQuote, len - read);
    const uint32_t run_end =
        quote != nullptr ? offset(src, static_cast<const uint8_t*>(quote))
                         : len;
    uint32_t take = run_end - read;
    if (take > cap - written) take = cap - written;
    memcpy(dst + written, src + read, take);
    written += take;
    read += take;
    if (read == len || written == cap) break;
    dst[written++] = static_cast<char>(kQuote);
    read += (read + 1 < len && src[read + 1] == kQuote) ? 2 : 1;
  }
  return written;
}

}  // namespace

int csv_cursor_init(CsvCursor* cursor, const uint8_t* data, uint32_t len) {
  if (cursor == nullptr) return 1;
  *cursor = CsvCursor{data, len, 0, 1, 0, 0};
  if (data == nullptr || len == 0) return 0;

  // The header's text is never used; only its commas outside quotes count.
  bool in_quotes = false;
  uint32_t cols = 1;
  uint32_t line = 1;
  const uint8_t* const end = data + len;
  const uint8_t* const stop =
      for_each_special(data, end, [&](const uint8_t* q, const uint8_t*& next) {
        if (*q == kQuote) {
          next = take_quote(q, end, in_quotes);
          return false;
        }
        next = q + 1;
        if (*q == kComma) {
          cols += in_quotes ? 0 : 1;
          return false;
        }
        ++line;
        return !in_quotes;
      });
  cursor->line = line;
  cursor->pos = offset(data, stop != nullptr ? stop : end);
  cursor->header_cols = cols;
  return in_quotes ? 1 : 0;
}

int csv_cursor_next(CsvCursor* cursor, CsvRecord* record) {
  if (cursor == nullptr || record == nullptr || cursor->data == nullptr ||
      cursor->pos >= cursor->len) {
    return 0;
  }
  ++cursor->rows_read;
  record->row_number = cursor->rows_read;
  record->line_number = cursor->line;
  record->col_count = 0;
  record->unclosed_quote = 0;
  record->multiline = 0;
  record->quoted_comma = 0;

  RecordScan scan(*cursor, *record);
  const int result = scan.run();
  cursor->pos = scan.next_pos();
  cursor->line = scan.line();
  return result;
}

uint32_t csv_unescape_field(const CsvField* field, char* dst,
                            uint32_t dst_size) {
  if (field == nullptr || dst == nullptr || dst_size == 0) return 0;
  const uint8_t* src = field->ptr;
  // A zero-filled slice (null pointer) reads as empty text.
  uint32_t len = src != nullptr ? field->len : 0;
  const uint32_t cap = dst_size - 1;
  uint32_t written = 0;
  if (field->quoted == 0) {
    written = len < cap ? len : cap;
    if (written != 0) memcpy(dst, src, written);
  } else {
    if (len >= 2 && src[0] == kQuote && src[len - 1] == kQuote) {
      ++src;
      len -= 2;
    }
    written = copy_unescaped(src, len, dst, cap);
  }
  dst[written] = '\0';
  return written;
}
