// A table of text cells printed three ways: aligned columns for people,
// RFC 4180 CSV, and JSON (an array of objects, one per row).
#ifndef LEDGROVE_CLI_TEXT_TABLE_H_
#define LEDGROVE_CLI_TEXT_TABLE_H_

#include <string>
#include <utility>
#include <vector>

namespace ledgrove::cli {

// How a cell is aligned in text and written in JSON: kText cells are JSON
// strings, kNumber cells are written as they stand (they must already be
// JSON numbers, or "null").
enum class CellKind { kText, kNumber };

struct TableColumn {
  std::string title;
  CellKind kind;
};

class TextTable {
 public:
  explicit TextTable(std::vector<TableColumn> table_columns) : columns(std::move(table_columns)) {}

  // Requires: as many cells as columns.
  void add_row(std::vector<std::string> cells) { rows.push_back(std::move(cells)); }
  bool empty() const { return rows.empty(); }

  // Header line and rows, columns two blanks apart, numbers right-aligned,
  // every line prefixed by `indent`. Control bytes in cells are shown as
  // escapes so that a cell stays on its line.
  void append_text(std::string& out, const std::string& indent = "") const;
  // Header record and rows, CRLF line ends, fields quoted when needed.
  void append_csv(std::string& out) const;
  // [{"title":cell,...},...] with the column titles as keys.
  void append_json(std::string& out) const;

 private:
  std::vector<TableColumn> columns;
  std::vector<std::vector<std::string>> rows;
};

// A cell as one line of text: \n, \r, \t and other control bytes escaped.
std::string printable(const std::string& text);

// Width of UTF-8 text in characters (bytes that do not continue a sequence).
size_t display_width(const std::string& text);

// One CSV field: quoted (with inner quotes doubled) when it holds a comma,
// a double quote, a carriage return or a line feed.
void append_csv_field(std::string& out, const std::string& field);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_TEXT_TABLE_H_
