// Rows written as they come, in the output format the user chose: an
// aligned text table, CSV or a JSON array of objects. Commands hand rows
// to a RowWriter and never look at the format themselves.
//
// Text tables are streamed with a bounded look-ahead: the first
// kLookaheadRows rows (or kLookaheadBytes of cell text, whichever comes
// first) are held back to measure the columns' widths and to decide which
// columns hold numbers (right-aligned); then they and every later row are
// written at once. A later cell wider than its column is written whole and
// pushes the rest of its line to the right; nothing is ever cut. Tables
// that fit in the look-ahead are aligned exactly.
#ifndef LEDGROVE_CLI_ROW_WRITER_H_
#define LEDGROVE_CLI_ROW_WRITER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/text_table.h"

namespace ledgrove::cli {

enum class Format { kText, kTable, kJson, kCsv };

// "text", "table", "json" or "csv".
const char* format_name(Format format);

inline constexpr size_t kLookaheadRows = 1000;
inline constexpr size_t kLookaheadBytes = size_t{1} << 20;

struct RowWriterOptions {
  CsvStyle csv = CsvStyle::kGuarded;
  std::string indent;               // text: before every line
  bool header_when_empty = true;    // text: a table without rows still shows its titles
  size_t lookahead_rows = kLookaheadRows;  // text: SIZE_MAX for both aligns every row
  size_t lookahead_bytes = kLookaheadBytes;
};

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  // Requires: as many cells as the writer has columns.
  virtual void row(const std::vector<Field>& cells) = 0;
  // Writes whatever is held back and closes the table. Call once.
  virtual void finish() = 0;
  size_t rows() const { return count; }

 protected:
  size_t count = 0;
};

// A writer for `format` (kText and kTable are the same aligned table)
// over `out`, whose titles are `titles`.
std::unique_ptr<RowWriter> make_row_writer(Format format, std::vector<std::string> titles,
                                           Output& out, const RowWriterOptions& options = {});

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_ROW_WRITER_H_
