#include "cli/text_table.h"

#include <algorithm>
#include <cstdio>

#include "engine/json_escape.h"

namespace ledgrove::cli {

std::string printable(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += ch;
    }
  }
  return out;
}

size_t display_width(const std::string& text) {
  size_t width = 0;
  for (const char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++width;
  }
  return width;
}

void append_csv_field(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char ch : field) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

void TextTable::append_text(std::string& out, const std::string& indent) const {
  std::vector<std::vector<std::string>> shown;
  std::vector<size_t> widths(columns.size());
  std::vector<std::string> titles;
  for (const TableColumn& c : columns) titles.push_back(c.title);
  shown.push_back(titles);
  for (const auto& row : rows) {
    std::vector<std::string> cells;
    for (const std::string& cell : row) cells.push_back(printable(cell));
    shown.push_back(std::move(cells));
  }
  for (const auto& row : shown) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], display_width(row[i]));
  }
  for (const auto& row : shown) {
    std::string line = indent;
    for (size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - display_width(row[i]), ' ');
      if (i > 0) line += "  ";
      if (columns[i].kind == CellKind::kNumber) {
        line += pad + row[i];
      } else {
        line += row[i];
        if (i + 1 < row.size()) line += pad;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
}

void TextTable::append_csv(std::string& out) const {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    append_csv_field(out, columns[i].title);
  }
  out += "\r\n";
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ',';
      append_csv_field(out, row[i]);
    }
    out += "\r\n";
  }
}

void TextTable::append_json(std::string& out) const {
  out += '[';
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += ',';
    out += '{';
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += ',';
      append_json_escaped(out, columns[i].title.c_str());
      out += ':';
      if (columns[i].kind == CellKind::kNumber) {
        out += rows[r][i];
      } else {
        append_json_escaped(out, rows[r][i].c_str());
      }
    }
    out += '}';
  }
  out += ']';
}

}  // namespace ledgrove::cli
