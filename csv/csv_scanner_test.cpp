/*
 * Tests header reading, record scanning and field unescaping. Each record is rendered as one
 * compact string holding its row, line, column count, slices and flags, so a whole buffer's
 * expected scan is a short list of strings compared in one go. Table tests cover line endings,
 * quoting, empty fields, the 12-slice limit and header edge cases. A randomized test compares the
 * block-skipping scanner with a byte-at-a-time reference reading on buffers that cross 64-byte
 * block boundaries. Unescaping writes into a buffer filled with '#', so any write past dst_size
 * shows up.
 */
#include <ledgrove/csv.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

const uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

uint32_t size32(std::string_view s) { return static_cast<uint32_t>(s.size()); }

// Shows control bytes so that expectations stay on one line.
std::string visible(const uint8_t* p, uint32_t len) {
  // Only line feed and carriage return are escaped here, since only they end lines. Every other
  // byte, a quote included, is shown as itself.
  std::string out;
  for (uint32_t i = 0; i < len; ++i) {
    if (p[i] == '\n') {
      out += "\\n";
    } else if (p[i] == '\r') {
      out += "\\r";
    } else {
      out += static_cast<char>(p[i]);
    }
  }
  return out;
}

// One record as "row@Lline nCOUNT [f0|f1*|...] flags", a quoted slice marked
// with a trailing star; only the slices this record owns are shown.
std::string render(const CsvRecord& r) {
  std::string out = std::to_string(r.row_number) + "@L" +
                    std::to_string(r.line_number) + " n" +
                    std::to_string(r.col_count) + " [";
  // The scanner writes at most 12 slices, so a record with more columns shows only those 12.
  const uint32_t shown = r.col_count < 12 ? r.col_count : 12;
  for (uint32_t i = 0; i < shown; ++i) {
    // An unclosed record counts its open field in col_count but stores no slice for it, so that
    // last column is skipped.
    if (r.unclosed_quote && i + 1 == r.col_count)
      break;  // open field: no slice
    if (i != 0) out += "|";
    // Slices point into the scanned buffer, so the buffer must still be alive when the record is
    // rendered.
    out += visible(r.fields[i].ptr, r.fields[i].len);
    if (r.fields[i].quoted) out += "*";
  }
  out += "]";
  if (r.multiline) out += " multiline";
  if (r.quoted_comma) out += " quoted_comma";
  if (r.unclosed_quote) out += " unclosed";
  return out;
}

// Scans a whole buffer after its header; "end" stands for the final 0, and
// a -1 adds "-1" after the damaged record.
std::vector<std::string> scan_all(std::string_view csv) {
  // Every table case starts with a well-formed header, so init must report no open quote.
  CsvCursor cursor;
  EXPECT_EQ(csv_cursor_init(&cursor, bytes(csv), size32(csv)), 0) << csv;
  std::vector<std::string> out;
  CsvRecord record;
  // Zeroing the record makes slices past the ones a record owns deterministic, although render
  // never reads them.
  memset(&record, 0, sizeof record);
  // The guard bounds the loop if the scanner keeps returning records without reaching the end. 100
  // is far more than any table case needs.
  for (int guard = 0; guard < 100; ++guard) {
    const int r = csv_cursor_next(&cursor, &record);
    if (r == 0) {
      out.push_back("end");
      break;
    }
    out.push_back(render(record));
    if (r == -1) out.push_back("-1");
  }
  // Every scan, damaged or not, must leave the cursor at the buffer's end.
  EXPECT_EQ(cursor.pos, cursor.len) << csv;
  return out;
}

struct RecordCase {
  const char* name;
  std::string_view csv;
  std::vector<std::string> expected;
};

// "other carriage returns stay" shows that a carriage return is dropped only right before a
// record's line feed or as the buffer's last byte. "fifteen fields" counts 15 columns but keeps 12
// slices. In "escaped pair at end stays open" the final doubled quote is an escape, so the field
// never closes and the record gives -1.
TEST(CsvCursorNext, RecordsTable) {
  const RecordCase cases[] = {
      {"crlf and quoted comma",
       "a,b\r\nx,\"y,z\"\r\n",
       {"1@L2 n2 [x|\"y,z\"*] quoted_comma", "end"}},
      {"last record without line feed", "h\na,b", {"1@L2 n2 [a|b]", "end"}},
      {"carriage return as last byte", "h\na,b\r", {"1@L2 n2 [a|b]", "end"}},
      {"other carriage returns stay",
       "h\na\rb,\rc\r\r\n",
       {"1@L2 n2 [a\\rb|\\rc\\r]", "end"}},
      {"empty lines",
       "h\na\n\nb\n\n",
       {"1@L2 n1 [a]", "2@L3 n1 []", "3@L4 n1 [b]", "4@L5 n1 []", "end"}},
      {"crlf alone", "h\n\r\nx", {"1@L2 n1 []", "2@L3 n1 [x]", "end"}},
      {"empty fields",
       "h\n,\na,\n,a",
       {"1@L2 n2 [|]", "2@L3 n2 [a|]", "3@L4 n2 [|a]", "end"}},
      {"trailing comma at end of buffer", "h\na,", {"1@L2 n2 [a|]", "end"}},
      {"line feed inside quotes",
       "h\n\"a\nb\",c\nd\n",
       {"1@L2 n2 [\"a\\nb\"*|c] multiline", "2@L4 n1 [d]", "end"}},
      {"escaped quotes",
       "h\n\"a\"\"b\",\"\",x\n",
       {"1@L2 n3 [\"a\"\"b\"*|\"\"*|x]", "end"}},
      {"quoted section mid field",
       "h\nab\"c,d\"e,f\n",
       {"1@L2 n2 [ab\"c,d\"e*|f] quoted_comma", "end"}},
      {"quote closed then crlf", "h\n\"x\"\r\n", {"1@L2 n1 [\"x\"*]", "end"}},
      {"quote as last byte closes",
       "h\n\"a\"\"\"",
       {"1@L2 n1 [\"a\"\"\"*]", "end"}},
      {"escaped pair at end stays open",
       "h\nz,\"a\"\"",
       {"1@L2 n2 [z] unclosed", "-1", "end"}},
      {"unclosed quote",
       "h\na\n\"b\nc,d",
       {"1@L2 n1 [a]", "2@L3 n1 [] multiline quoted_comma unclosed", "-1",
        "end"}},
      {"fifteen fields",
       "h\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\nx",
       {"1@L2 n15 [1|2|3|4|5|6|7|8|9|10|11|12]", "2@L3 n1 [x]", "end"}},
      {"header spans lines", "\"a\nb\",c\nx\n", {"1@L3 n1 [x]", "end"}},
      {"header only", "a,b,c", {"end"}},
      {"header with final line feed", "a,b\n", {"end"}},
  };
  for (const RecordCase& c : cases) {
    EXPECT_EQ(scan_all(c.csv), c.expected) << c.name;
  }
}

struct HeaderCase {
  std::string_view csv;
  int result;
  uint32_t header_cols;
  uint32_t line;
  uint32_t pos;
};

TEST(CsvCursorInit, HeaderTable) {
  // 150 columns, an escaped pair and a quoted line feed past the first
  // 64-byte block, then one record.
  std::string wide;
  // The 149 "c," pieces give 149 commas outside quotes, so the quoted field that follows is column
  // 150.
  for (int i = 0; i < 149; ++i) wide += "c,";
  wide += "\"q\"\"\n\"\r\nrow\n";
  // A result of 1 means the header ended inside quotes; pos is then the buffer length. "a,\"\"\""
  // stays open because its last two quotes form an escaped pair, while "a,\"\"\"\"" closes on its
  // fourth quote.
  const HeaderCase cases[] = {
      {wide, 0, 150, 3, size32(wide) - 4},
      {"a,b\r\nx,y\r\n", 0, 2, 2, 5},
      {"\"x,y\",z\n1\n", 0, 2, 2, 8},
      {"a,b,c", 0, 3, 1, 5},
      {"\n", 0, 1, 2, 1},
      {"\"a\nb\",\"c\"\"\",d\ne", 0, 3, 3, 14},
      {"a\"b\"c,d\n", 0, 2, 2, 8},
      {"\"abc", 1, 1, 1, 4},
      {"a,\"b\nc", 1, 2, 2, 6},
      {"a,\"\"\"", 1, 2, 1, 5},
      {"a,\"\"\"\"", 0, 2, 1, 6},
      {"x\"", 1, 1, 1, 2},
  };
  for (const HeaderCase& c : cases) {
    CsvCursor cursor;
    // Filling the cursor with a pattern first shows that init sets every field, rows_read
    // included.
    memset(&cursor, 0xAB, sizeof cursor);
    EXPECT_EQ(csv_cursor_init(&cursor, bytes(c.csv), size32(c.csv)), c.result)
        << c.csv;
    EXPECT_EQ(cursor.header_cols, c.header_cols) << c.csv;
    EXPECT_EQ(cursor.line, c.line) << c.csv;
    EXPECT_EQ(cursor.pos, c.pos) << c.csv;
    EXPECT_EQ(cursor.rows_read, 0u) << c.csv;
    EXPECT_EQ(cursor.data, bytes(c.csv)) << c.csv;
    EXPECT_EQ(cursor.len, size32(c.csv)) << c.csv;
  }
}

// A null cursor is the only input init rejects. A null buffer with a nonzero length and an empty
// buffer both leave nothing to read, and next then returns 0 without counting a row or touching
// the record.
TEST(CsvCursor, NullAndEmptyInputsYieldNothing) {
  EXPECT_EQ(csv_cursor_init(nullptr, bytes("a\nb"), 3), 1);

  CsvRecord record;
  memset(&record, 0x5A, sizeof record);
  const CsvRecord untouched = record;
  CsvCursor cursor;
  for (const uint8_t* data :
       {static_cast<const uint8_t*>(nullptr), bytes("x")}) {
    const uint32_t len =
        data == nullptr ? 7 : 0;  // null with a length, or empty
    memset(&cursor, 0xAB, sizeof cursor);
    EXPECT_EQ(csv_cursor_init(&cursor, data, len), 0);
    EXPECT_EQ(cursor.header_cols, 0u);
    EXPECT_EQ(cursor.line, 1u);
    EXPECT_EQ(cursor.pos, 0u);
    EXPECT_EQ(csv_cursor_next(&cursor, &record), 0);
    EXPECT_EQ(cursor.rows_read, 0u);
  }
  EXPECT_EQ(csv_cursor_next(nullptr, &record), 0);
  ASSERT_EQ(csv_cursor_init(&cursor, bytes("h\nx\n"), 4), 0);
  EXPECT_EQ(csv_cursor_next(&cursor, nullptr), 0);
  EXPECT_EQ(cursor.rows_read, 0u);
  // After every rejected call, the pattern-filled record must be unchanged byte for byte.
  EXPECT_EQ(memcmp(&record, &untouched, sizeof record), 0);
}

// After an unclosed quote the cursor stands at the end, so later calls return 0 and rows_read
// stays 1. Init starts the count over.
TEST(CsvCursor, ExhaustedStaysExhaustedUntilReinitialised) {
  const std::string_view csv = "h\n\"open\n";
  CsvCursor cursor;
  CsvRecord record;
  ASSERT_EQ(csv_cursor_init(&cursor, bytes(csv), size32(csv)), 0);
  EXPECT_EQ(csv_cursor_next(&cursor, &record), -1);
  EXPECT_EQ(record.line_number, 2u);
  // The line feed inside the open quote still advances the cursor's line count to 3, while the
  // record keeps the line it started on.
  EXPECT_EQ(cursor.line, 3u);
  EXPECT_EQ(cursor.pos, cursor.len);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(csv_cursor_next(&cursor, &record), 0);
  EXPECT_EQ(cursor.rows_read, 1u);

  ASSERT_EQ(csv_cursor_init(&cursor, bytes(csv), size32(csv)), 0);
  EXPECT_EQ(cursor.rows_read, 0u);
  EXPECT_EQ(csv_cursor_next(&cursor, &record), -1);
  EXPECT_EQ(record.row_number, 1u);
}

// Slices past col_count are not cleared. The second record "d" owns only slice 0, slice 2 still
// holds "c" from the first record, and slice 3 was never written, so it stays null from the
// memset.
TEST(CsvCursorNext, LeavesSlicesPastTheRecordAsTheyWere) {
  const std::string_view csv = "h\na,b,c\nd\n";
  CsvCursor cursor;
  CsvRecord record;
  memset(&record, 0, sizeof record);
  ASSERT_EQ(csv_cursor_init(&cursor, bytes(csv), size32(csv)), 0);
  ASSERT_EQ(csv_cursor_next(&cursor, &record), 1);
  ASSERT_EQ(csv_cursor_next(&cursor, &record), 1);
  EXPECT_EQ(record.col_count, 1u);
  EXPECT_EQ(visible(record.fields[0].ptr, record.fields[0].len), "d");
  EXPECT_EQ(visible(record.fields[2].ptr, record.fields[2].len), "c");
  EXPECT_EQ(record.fields[3].ptr, nullptr);
}

// The scanner skips plain bytes in blocks; this straightforward byte-at-a-time
// reading of the same rules checks it on buffers long enough to reach every
// block boundary.
struct ReferenceRecord {
  int result = 0;
  uint32_t line = 0;
  uint32_t cols = 0;
  uint32_t flags = 0;  // 1 multiline, 2 quoted comma
  std::vector<std::string> fields;
};

struct ReferenceCursor {
  size_t pos;
  uint32_t line;
};

// Reads one record from pos, one byte at a time, under the scanner's rules. A quote marks the
// field as quoted, then either consumes an escaped pair inside quotes or toggles the section. A
// comma or line feed inside quotes only sets a flag. A line feed outside quotes ends the record,
// dropping one carriage return before it. pos and line advance as the cursor's would.
ReferenceRecord reference_next(std::string_view s, ReferenceCursor& at) {
  size_t& pos = at.pos;
  uint32_t& line = at.line;
  ReferenceRecord r;
  r.line = line;
  bool in_quotes = false;
  uint32_t quoted = 0;
  const size_t start = pos;
  size_t field = pos;
  auto end_field = [&](size_t stop) {
    // As in the scanner, at most 12 slices are kept, but every field is counted.
    if (r.fields.size() < 12) {
      r.fields.push_back(std::string(s.substr(field, stop - field)) +
                         (quoted ? "*" : ""));
    }
    ++r.cols;
  };
  while (pos < s.size()) {
    const char c = s[pos++];
    if (c == '"') {
      quoted = 1;
      if (in_quotes && pos < s.size() && s[pos] == '"') {
        ++pos;
      } else {
        in_quotes = !in_quotes;
      }
    } else if (c == ',' && in_quotes) {
      r.flags |= 2;
    } else if (c == ',') {
      end_field(pos - 1);
      field = pos;
      quoted = 0;
    } else if (c == '\n') {
      ++line;
      if (in_quotes) {
        r.flags |= 1;
        continue;
      }
      // The check against start keeps an empty record from looking back into the previous record's
      // bytes.
      const bool cr = pos - 1 != start && s[pos - 2] == '\r';
      end_field(pos - 1 - (cr ? 1 : 0));
      r.result = 1;
      return r;
    }
  }
  // An open quote at the end counts the open field as a column but keeps no slice for it.
  if (in_quotes) {
    r.cols += 1;
    r.result = -1;
    return r;
  }
  // The buffer always holds the header, so s.back() is valid. Only a carriage return as the
  // buffer's last byte is dropped here.
  end_field(s.back() == '\r' ? s.size() - 1 : s.size());
  r.result = 1;
  return r;
}

TEST(CsvCursorNext, AgreesWithByteAtATimeReading) {
  // A fixed seed makes every run generate the same buffers, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  const char alphabet[] = {'a', 'b', ',', '"', '\n', '\r', 'x', 'y', 'z', '1'};
  for (int round = 0; round < 3000; ++round) {
    std::string csv = "h\n";
    // Up to 299 bytes after the two-byte header is enough to cross several 64-byte blocks and end
    // in a short tail block.
    const size_t length = rng() % 300;
    const size_t plain_odds = 1 + rng() % 12;  // vary the run lengths
    for (size_t i = 0; i < length; ++i) {
      // A byte is plain unless a draw from 0 to plain_odds gives 0, so larger odds give longer
      // runs of bytes that the scanner skips in bulk.
      const bool plain = rng() % (plain_odds + 1) != 0;
      // Plain bytes are 'x' or 'y', from indexes 6 and 7. Other bytes come from all ten, specials
      // included.
      csv += plain ? alphabet[rng() % 2 + 6] : alphabet[rng() % 10];
    }
    CsvCursor cursor;
    ASSERT_EQ(csv_cursor_init(&cursor, bytes(csv), size32(csv)), 0);
    ReferenceCursor at{2, 2};  // just after the header "h\n"
    CsvRecord record;
    // A record giving -1 moves the reference to the end, which ends this loop.
    while (at.pos < csv.size()) {
      const ReferenceRecord want = reference_next(csv, at);
      ASSERT_EQ(csv_cursor_next(&cursor, &record), want.result) << csv;
      EXPECT_EQ(record.line_number, want.line) << csv;
      EXPECT_EQ(record.col_count, want.cols) << csv;
      EXPECT_EQ(record.multiline + 2 * record.quoted_comma, want.flags) << csv;
      // Only the slices the reference kept are compared, which is at most 12.
      for (size_t i = 0; i < want.fields.size(); ++i) {
        const CsvField& f = record.fields[i];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.ptr), f.len) +
                      (f.quoted ? "*" : ""),
                  want.fields[i])
            << csv;
      }
      EXPECT_EQ(cursor.pos, at.pos) << csv;
      EXPECT_EQ(cursor.line, at.line) << csv;
    }
    // Once the buffer is consumed, the scanner must report no more records.
    EXPECT_EQ(csv_cursor_next(&cursor, &record), 0) << csv;
  }
}

struct UnescapeCase {
  std::string_view raw;
  uint32_t quoted;
  uint32_t dst_size;
  std::string_view text;
};

// dst_size counts the terminator, so "abcdef" with 4 gives "abc". An unquoted slice is copied as
// is. A quoted slice loses one enclosing pair, and then each doubled quote becomes one quote, so
// "\"a\"\"b\"" gives a"b. Lone quotes stay, so "ab\"c\"d", which has no enclosing pair, is
// unchanged. With size 3 the same input is cut right after the escaped quote, giving a".
TEST(CsvUnescapeField, UnescapeTable) {
  const UnescapeCase cases[] = {
      {"abcdef", 0, 4, "abc"},     {"abcdef", 0, 7, "abcdef"},
      {"abc", 0, 1, ""},           {"7", 0, 2, "7"},
      {"a\"b", 0, 8, "a\"b"},      {"\"a\"\"b\"", 1, 16, "a\"b"},
      {"\"\"", 1, 16, ""},         {"\"\"\"\"", 1, 16, "\""},
      {"\"x,y\"", 1, 16, "x,y"},   {"ab\"c\"d", 1, 16, "ab\"c\"d"},
      {"\"a\"b", 1, 16, "\"a\"b"}, {"\"a\"\"", 1, 16, "a\""},
      {"\"", 1, 16, "\""},         {"a\"\"\"b", 1, 16, "a\"\"b"},
      {"\"abc\"", 1, 3, "ab"},     {"\"a\"\"b\"", 1, 3, "a\""},
      {"\"a\"\"b\"", 1, 2, "a"},   {"\"a\"\"\"\"b\"", 1, 16, "a\"\"b"},
      {"\"a\nb\"", 1, 16, "a\nb"},
  };
  for (const UnescapeCase& c : cases) {
    char dst[32];
    // The '#' fill lets the last check see that nothing is written past dst_size.
    memset(dst, '#', sizeof dst);
    const CsvField field{bytes(c.raw), size32(c.raw), c.quoted};
    const uint32_t n = csv_unescape_field(&field, dst, c.dst_size);
    EXPECT_EQ(n, c.text.size()) << c.raw;
    EXPECT_EQ(std::string_view(dst, n), c.text) << c.raw;
    EXPECT_EQ(dst[n], '\0') << c.raw;
    EXPECT_EQ(dst[c.dst_size], '#') << c.raw;  // nothing past dst_size
  }
}

// A null field, a null dst or a zero dst_size returns 0 and writes nothing, not even a terminator.
// A zero-filled field reads as empty text and gets only the terminator.
TEST(CsvUnescapeField, NullArgumentsWriteNothing) {
  char dst[4] = {'#', '#', '#', '#'};
  const CsvField field{bytes("ab"), 2, 0};
  EXPECT_EQ(csv_unescape_field(nullptr, dst, 4), 0u);
  EXPECT_EQ(csv_unescape_field(&field, nullptr, 4), 0u);
  EXPECT_EQ(csv_unescape_field(&field, dst, 0), 0u);
  EXPECT_EQ(dst[0], '#');

  const CsvField zero_filled{nullptr, 0, 0};
  EXPECT_EQ(csv_unescape_field(&zero_filled, dst, 4), 0u);
  EXPECT_EQ(dst[0], '\0');
}

}  // namespace
