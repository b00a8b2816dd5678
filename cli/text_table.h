// Cells printed three ways: aligned columns for people, RFC 4180 CSV, and
// JSON (an array of objects, one per row). TextTable keeps its rows and
// aligns them exactly; row_writer.h streams rows with the same rules.
#ifndef LEDGROVE_CLI_TEXT_TABLE_H_
#define LEDGROVE_CLI_TEXT_TABLE_H_

#include <string>
#include <utility>
#include <vector>

namespace ledgrove::cli {

// What a cell holds. kText cells are JSON strings and are guarded in CSV;
// kNumber cells are written as they stand (they must already be JSON
// numbers); kNull is NULL in text, empty in CSV and null in JSON.
enum class CellKind { kText, kNumber, kNull };

struct Field {
  std::string text;
  CellKind kind = CellKind::kText;
};

struct TableColumn {
  std::string title;
  CellKind kind;  // of every cell of the column, for TextTable::add_row
};

// CSV cells that a spreadsheet would run as a formula get a leading quote
// unless the user asked for the raw text.
enum class CsvStyle { kGuarded, kRaw };

class TextTable {
 public:
  explicit TextTable(std::vector<TableColumn> table_columns) : columns(std::move(table_columns)) {}

  // Requires: as many cells as columns; each cell of its column's kind.
  void add_row(std::vector<std::string> cells);
  bool empty() const { return rows.empty(); }

  // Header line and rows, columns two blanks apart, numbers right-aligned,
  // every line prefixed by `indent`; see printable() for how cells show.
  void append_text(std::string& out, const std::string& indent = "") const;
  // Header record and rows, CRLF line ends, fields quoted when needed.
  void append_csv(std::string& out, CsvStyle style = CsvStyle::kGuarded) const;
  // [{"title":cell,...},...] with the column titles as keys.
  void append_json(std::string& out) const;

 private:
  std::vector<std::string> titles() const;
  std::vector<TableColumn> columns;
  std::vector<std::vector<Field>> rows;
};

// A cell as one line of text that shows every byte: \n, \r, \t, other
// control bytes as \xNN, a backslash doubled, and blanks at either end as
// \x20 (which a table would otherwise hide).
std::string printable(const std::string& text);

// Width of UTF-8 text in terminal cells: East Asian wide and fullwidth
// characters take two, combining marks and zero-width characters none,
// every other character (and every byte of malformed UTF-8) one.
size_t display_width(const std::string& text);

// One CSV field: quoted (with inner quotes doubled) when it holds a comma,
// a double quote, a carriage return or a line feed. A kText field that
// begins with '=', '+', '-', '@', a tab or a carriage return gets a
// leading "'" first, unless `style` is kRaw.
void append_csv_field(std::string& out, const Field& field, CsvStyle style);

// One JSON value: a string for kText, the text itself for kNumber, null.
void append_json_field(std::string& out, const Field& field);

// A line of shown cells (already printable) padded to `widths`; cells of
// right-aligned columns are padded on the left. Trailing blanks dropped.
void append_aligned_line(std::string& out, const std::vector<std::string>& shown,
                         const std::vector<size_t>& widths, const std::vector<bool>& right_aligned,
                         const std::string& indent);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_TEXT_TABLE_H_
