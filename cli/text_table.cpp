/*
 * Turns cells into the shapes the writers emit: escaped printable text, display widths in terminal
 * cells, CSV fields, JSON values and padded table lines. display_width decodes UTF-8 one sequence
 * at a time and looks each code point up in two sorted range tables. TextTable keeps whole rows
 * and prints them through make_row_writer. append_text sets both look-ahead limits to SIZE_MAX so
 * that every row is held and the columns are aligned exactly.
 */
#include "cli/text_table.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "cli/row_writer.h"
#include "engine/json_escape.h"

namespace ledgrove::cli {
namespace {

// Control bytes other than \n, \r and \t, and the outer blanks printable passes in, come out as \x
// with two upper-case hex digits; a blank becomes \x20.
void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
}

struct Range {
  uint32_t first, last;
};

// Characters that take no cell: combining marks, zero-width characters,
// variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian Wide and Fullwidth characters (Unicode's EastAsianWidth W
// and F), which terminals draw two cells wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The linear scan stops early once code is below a range's start, so it gives right answers only
// while each table stays sorted and free of overlaps.
template <size_t N>
bool in_ranges(const Range (&ranges)[N], uint32_t code) {
  for (const Range& r : ranges) {
    if (code < r.first) return false;  // the ranges are in ascending order
    if (code <= r.last) return true;
  }
  return false;
}

size_t char_width(uint32_t code) {
  if (in_ranges(kZeroWidth, code)) return 0;
  return in_ranges(kWide, code) ? 2 : 1;
}

// Decodes the UTF-8 sequence at text[i]; returns its length, or 0 for a
// byte that does not start a well-formed sequence.
size_t decode_utf8(const std::string& text, size_t i, uint32_t& code) {
  // Continuation bytes 0x80 to 0xC1 are rejected at once, and so are lead bytes above 0xF4, which
  // could only start overlong or out-of-range sequences.
  const auto b0 = static_cast<unsigned char>(text[i]);
  size_t len;
  if (b0 < 0x80) {
    code = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    code = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    code = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    code = b0 & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed, and so is any following byte that is
  // not of the form 10xxxxxx.
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3Fu);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // least[len] rejects overlong forms; for example, E0 80 80 decodes to 0, which is below 0x800.
  // Surrogates and code points past 0x10FFFF are rejected too.
  if (code < least[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string printable(const std::string& text) {
  // lead and trail bound the blanks at either end. For "  a b " lead is 2 and trail is 5, so the
  // three outer blanks are escaped and the inner one is kept. An all-blank string has every blank
  // escaped.
  size_t lead = 0;
  while (lead < text.size() && text[lead] == ' ') ++lead;
  size_t trail = text.size();
  while (trail > lead && text[trail - 1] == ' ') --trail;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '\\' || (c == ' ' && (i < lead || i >= trail))) {
      append_escape(out, c);
    } else {
      out += text[i];
    }
  }
  return out;
}

size_t display_width(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t len = decode_utf8(text, i, code);
    // A byte that starts no well-formed sequence counts as one cell, and decoding resumes at the
    // next byte.
    if (len == 0) {
      ++width;
      ++i;
    } else {
      width += char_width(code);
      i += len;
    }
  }
  return width;
}

void append_csv_field(std::string& out, const Field& field, CsvStyle style) {
  const std::string_view text = field.kind == CellKind::kNull ? std::string_view() : field.text;
  const bool guard = style == CsvStyle::kGuarded && field.kind == CellKind::kText &&
                     !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  // Quoting is decided on the original text, and the guard quote goes just inside the opening
  // double quote, so =a,b is written as "'=a,b".
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (quote) out += '"';
  if (guard) out += '\'';
  for (const char ch : text) {
    if (quote && ch == '"') out += '"';
    out += ch;
  }
  if (quote) out += '"';
}

void append_json_field(std::string& out, const Field& field) {
  switch (field.kind) {
    case CellKind::kText: append_json_escaped(out, field.text.c_str()); return;
    case CellKind::kNumber: out += field.text; return;
    case CellKind::kNull: out += "null"; return;
  }
}

void append_aligned_line(std::string& out, const std::vector<std::string>& shown,
                         const std::vector<size_t>& widths, const std::vector<bool>& right_aligned,
                         const std::string& indent) {
  // start marks where this line begins, so the trailing-blank trim never reaches into earlier
  // output; a line of empty cells trims down to nothing, indent included.
  const size_t start = out.size();
  out += indent;
  for (size_t i = 0; i < shown.size(); ++i) {
    const size_t width = display_width(shown[i]);
    // With widths[i] at 5 and the cell abc, pad is 2: two blanks go after it, or before it in a
    // right-aligned column.
    const size_t pad = width < widths[i] ? widths[i] - width : 0;
    if (i > 0) out += "  ";
    if (right_aligned[i]) {
      out.append(pad, ' ');
      out += shown[i];
    } else {
      out += shown[i];
      out.append(pad, ' ');
    }
  }
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += '\n';
}

void TextTable::add_row(std::vector<std::string> cells) {
  std::vector<Field> row;
  row.reserve(cells.size());
  // Each cell takes its kind from the column at the same position.
  for (size_t i = 0; i < cells.size(); ++i) row.push_back({std::move(cells[i]), columns[i].kind});
  rows.push_back(std::move(row));
}

std::vector<std::string> TextTable::titles() const {
  std::vector<std::string> out;
  for (const TableColumn& c : columns) out.push_back(c.title);
  return out;
}

void TextTable::append_text(std::string& out, const std::string& indent) const {
  Output sink(out);
  RowWriterOptions options;
  options.indent = indent;
  // With both limits at SIZE_MAX the writer never releases early: every row is held until finish,
  // so all columns are measured.
  options.lookahead_rows = SIZE_MAX;
  options.lookahead_bytes = SIZE_MAX;
  const auto writer = make_row_writer(Format::kText, titles(), sink, options);
  for (const auto& row : rows) writer->row(row);
  writer->finish();
}

void TextTable::append_csv(std::string& out, CsvStyle style) const {
  Output sink(out);
  RowWriterOptions options;
  options.csv = style;
  const auto writer = make_row_writer(Format::kCsv, titles(), sink, options);
  for (const auto& row : rows) writer->row(row);
  writer->finish();
}

void TextTable::append_json(std::string& out) const {
  Output sink(out);
  const auto writer = make_row_writer(Format::kJson, titles(), sink);
  for (const auto& row : rows) writer->row(row);
  writer->finish();
}

}  // namespace ledgrove::cli
