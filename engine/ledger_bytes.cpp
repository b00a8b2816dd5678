/*
 * Screens a ledger's raw bytes before any CSV reading. Signature checks come first and refuse an
 * empty file, a compressed or Office container, or UTF-16 text outright. One forward scan then
 * counts line feeds, CRLF pairs, carriage returns, NUL bytes and bytes that start no well-formed
 * UTF-8 character, keeping the first line's text and the lines involved for each kind. Findings go
 * into the caller's LedgerReport, and the return value tells the caller whether reading records is
 * worth it.
 */
#include "engine/ledger_bytes.h"

#include <cstring>
#include <string>
#include <string_view>

namespace ledgrove {
namespace {

constexpr uint32_t kMaxListedLines = 1000;

bool starts_with(const uint8_t* data, uint32_t len, std::string_view magic) {
  return len >= magic.size() && std::memcmp(data, magic.data(), magic.size()) == 0;
}

bool contains(const uint8_t* data, uint32_t len, std::string_view what) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), len);
  return bytes.find(what) != std::string_view::npos;
}

// What kind of file the first bytes say this is when it is no text; null
// for text.
const char* container_kind(const uint8_t* data, uint32_t len) {
  if (starts_with(data, len, "\x1F\x8B")) return "a gzip-compressed file";
  if (starts_with(data, len, "PK\x03\x04") || starts_with(data, len, "PK\x05\x06")) {
    // Only the first 4096 bytes are searched for names a workbook's zip holds; any other zip is
    // reported as a plain archive.
    const uint32_t head = len < 4096 ? len : 4096;
    if (contains(data, head, "xl/") || contains(data, head, "[Content_Types].xml")) {
      return "an Excel workbook (.xlsx)";
    }
    return "a zip archive";
  }
  if (starts_with(data, len, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    return "an Excel 97-2003 workbook (.xls) or another Office file";
  }
  return nullptr;
}

// "UTF-16 ..." when the bytes look like UTF-16 text; null otherwise.
const char* utf16_kind(const uint8_t* data, uint32_t len) {
  if (starts_with(data, len, "\xFF\xFE")) return "UTF-16 text (little-endian, with a byte-order mark)";
  if (starts_with(data, len, "\xFE\xFF")) return "UTF-16 text (big-endian, with a byte-order mark)";
  // Without a mark: ASCII text in UTF-16 has a zero in every other byte.
  const uint32_t n = (len < 1024 ? len : 1024) & ~1u;
  if (n < 4) return nullptr;
  uint32_t zero_even = 0, zero_odd = 0;
  for (uint32_t i = 0; i < n; i += 2) {
    zero_even += data[i] == 0;
    zero_odd += data[i + 1] == 0;
  }
  const uint32_t pairs = n / 2;
  // Little-endian needs at least 40% of the odd bytes to be zero and fewer than 10% of the even
  // ones. For "ab" written as 61 00 62 00, zero_odd is 2 of 2 pairs and zero_even is 0, so the
  // text is little-endian.
  if (zero_odd * 10 >= pairs * 4 && zero_even * 10 < pairs) return "UTF-16 text (little-endian)";
  if (zero_even * 10 >= pairs * 4 && zero_odd * 10 < pairs) return "UTF-16 text (big-endian)";
  return nullptr;
}

// Bytes of the line that starts at `from`, without its line end.
std::string line_text(const uint8_t* data, uint32_t len, uint32_t from) {
  uint32_t end = from;
  while (end < len && data[end] != '\n' && end - from < kRawTextBytes) ++end;
  if (end > from && data[end - 1] == '\r') --end;
  return std::string(reinterpret_cast<const char*>(data) + from, end - from);
}

void list_line(Finding& f, uint32_t line) {
  // The scan runs forward, so a repeat of the same line always comes straight after itself.
  // Skipping repeats lists each line once, up to kMaxListedLines, while last_line keeps moving
  // past that cap.
  if (f.lines.empty() || f.lines.back() != line) {
    if (f.lines.size() < kMaxListedLines) f.lines.push_back(line);
  }
  f.last_line = line;
}

}  // namespace

uint32_t utf8_sequence(const uint8_t* s, uint32_t n) {
  if (n == 0) return 0;
  const uint8_t c = s[0];
  if (c < 0x80) return 1;
  uint32_t need;
  // Only the second byte gets a narrowed range; later bytes need only the continuation pattern. E0
  // A0 80 is three bytes, but E0 9F 80 is overlong and ED A0 80 is a surrogate, so both give 0.
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    // Continuation bytes 80..BF, C0, C1 and F5..FF cannot start a sequence.
    return 0;
  }
  if (n < need || s[1] < lo || s[1] > hi) return 0;
  for (uint32_t i = 2; i < need; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
  }
  return need;
}

bool check_ledger_bytes(const uint8_t* data, uint32_t len, LedgerReport& report) {
  report.bytes = len;
  // The empty case must come first, because the data[len - 1] reads below need at least one byte.
  if (len == 0) {
    report.findings.push_back(make_finding(
        Severity::kRefusal, "EMPTY_LEDGER", 0, "the file is empty",
        "export the ledger again; an empty ledger would replace the stored audit with nothing"));
    return false;
  }
  if (const char* kind = container_kind(data, len)) {
    report.findings.push_back(make_finding(
        Severity::kRefusal, "NOT_TEXT", 0, std::string("the file is ") + kind + ", not a CSV text",
        "open it in the program that made it and save the sheet as \"CSV UTF-8 (comma "
        "delimited)\"; decompress a compressed ledger first"));
    return false;
  }
  if (const char* kind = utf16_kind(data, len)) {
    report.findings.push_back(make_finding(
        Severity::kRefusal, "UTF16", 0, std::string("the file is ") + kind + ", not UTF-8",
        "save it as \"CSV UTF-8\", or convert it: iconv -f UTF-16 -t UTF-8"));
    return false;
  }
  report.byte_order_mark = starts_with(data, len, "\xEF\xBB\xBF");
  if (report.byte_order_mark) {
    report.findings.push_back(make_finding(
        Severity::kNote, "BYTE_ORDER_MARK", 1,
        "the file starts with a UTF-8 byte-order mark; it is ignored with the header's names"));
  }

  Finding nul = make_finding(Severity::kRefusal, "NUL_BYTES", 0, "",
                             "export the ledger again as plain text; a NUL byte cuts the text "
                             "it stands in when it is stored");
  // Both aggregate findings start at zero and count bytes, not lines. An invalid byte advances the
  // scan by only one byte, so E0 9F 80 counts three.
  nul.count = 0;
  Finding bad = make_finding(Severity::kRefusal, "NOT_UTF8", 0, "",
                             "convert the file to UTF-8, for example with iconv -f "
                             "WINDOWS-1252 -t UTF-8 (or the character set it was written in), "
                             "or export it again as \"CSV UTF-8\"");
  bad.count = 0;
  uint32_t line = 1, line_start = 0, line_feeds = 0, crs = 0;
  for (uint32_t i = 0; i < len;) {
    const uint8_t c = data[i];
    if (c == '\n') {
      ++line_feeds;
      // The pair is counted when the line feed is reached; the carriage return before it was
      // already added to crs on its own pass.
      if (i > 0 && data[i - 1] == '\r') ++report.crlf_lines;
      ++line;
      line_start = ++i;
      continue;
    }
    if (c == '\r') ++crs;
    // A NUL is a valid one-byte UTF-8 sequence, so after this check the scan steps past it
    // normally.
    if (c == 0) {
      if (nul.count++ == 0) {
        nul.line = line;
        nul.text = line_text(data, len, line_start);
      }
      list_line(nul, line);
    }
    const uint32_t n = utf8_sequence(data + i, len - i);
    if (n == 0) {
      if (bad.count++ == 0) {
        bad.line = line;
        bad.text = line_text(data, len, line_start);
      }
      list_line(bad, line);
      ++i;
      continue;
    }
    i += n;
  }
  report.final_line_feed = data[len - 1] == '\n';
  // "a\nb" has one line feed and no final one, so it has two lines; "a\nb\n" also has two.
  report.lines = line_feeds + (report.final_line_feed ? 0 : 1);

  // With no line feed at all, more carriage returns than a single trailing one mean CR-only line
  // ends. "h\rr1\r" has two, one more than its trailing CR allows, and is refused; "h\r" is not.
  if (line_feeds == 0 && crs > (data[len - 1] == '\r' ? 1u : 0u)) {
    Finding f = make_finding(
        Severity::kRefusal, "CR_LINE_ENDS", 1,
        "lines end with a carriage return alone (" + std::to_string(crs) +
            " of them, as old Macintosh exports write them); the import would read the whole "
            "file as one header line and store nothing",
        "export the ledger again with \"CSV UTF-8\" or Windows line ends, or convert them: "
        "tr '\\r' '\\n'");
    f.text = line_text(data, len, 0);
    report.findings.push_back(std::move(f));
    return false;
  }
  // NUL bytes and non-UTF-8 text are refusals too, but the function still returns true so the
  // record-level checks run and report the rest.
  if (nul.count > 0) {
    nul.message = std::to_string(nul.count) + " NUL byte" + (nul.count == 1 ? "" : "s") +
                  " in the file, the first on line " + std::to_string(nul.line) +
                  "; this is not a text file";
    report.findings.push_back(std::move(nul));
  }
  if (bad.count > 0) {
    bad.message = "the file is not UTF-8 text: " + std::to_string(bad.count) + " byte" +
                  (bad.count == 1 ? "" : "s") + " on " + std::to_string(bad.lines.size()) +
                  (bad.lines.size() == 1 ? " line" : " lines") + " form no UTF-8 character, " +
                  "the first on line " + std::to_string(bad.line);
    report.findings.push_back(std::move(bad));
  }
  return true;
}

}  // namespace ledgrove
