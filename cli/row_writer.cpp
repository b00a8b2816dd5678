/*
 * Implements the three RowWriter formats behind make_row_writer. TextWriter holds rows back until
 * the look-ahead row or byte limit is reached, or until finish is called. While holding, it widens
 * the column widths and clears a column's right alignment when it meets any kText cell. release
 * then writes the titles and the held rows, and later rows go straight out with the widths fixed.
 * CsvWriter writes its header record at construction and then each row at once. JsonWriter opens
 * the array at construction and closes it in finish.
 */
#include "cli/row_writer.h"

#include <algorithm>
#include <utility>

#include "engine/json_escape.h"

namespace ledgrove::cli {
namespace {

class TextWriter : public RowWriter {
 public:
  TextWriter(std::vector<std::string> column_titles, Output& output,
             const RowWriterOptions& writer_options)
      : titles(std::move(column_titles)),
        out(output),
        options(writer_options),
        widths(titles.size()),
        right(titles.size(), true) {
    // Titles count toward the widths, so a column is never narrower than its title.
    for (size_t i = 0; i < titles.size(); ++i) widths[i] = display_width(titles[i]);
  }

  void row(const std::vector<Field>& cells) override {
    ++count;
    std::vector<std::string> shown;
    shown.reserve(cells.size());
    // NULL cells show as NULL and all others pass through printable, so widths are measured on the
    // escaped text that is actually written.
    for (const Field& f : cells) shown.push_back(f.kind == CellKind::kNull ? "NULL" : printable(f.text));
    if (released) {
      write_line(shown);
      return;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      widths[i] = std::max(widths[i], display_width(shown[i]));
      // A single kText cell makes its column left-aligned for good; kNumber and kNull cells leave
      // it right-aligned.
      if (cells[i].kind == CellKind::kText) right[i] = false;
      held_bytes += shown[i].size();
    }
    held.push_back(std::move(shown));
    // With the defaults, release comes at the 1000th held row or once the held cell text reaches 1
    // MiB, whichever is first.
    if (held.size() >= options.lookahead_rows || held_bytes >= options.lookahead_bytes) release();
  }

  void finish() override {
    // An empty table still gets its header line unless header_when_empty is off; a writer that has
    // already released holds nothing.
    if (!released && (count > 0 || options.header_when_empty)) release();
  }

 private:
  void write_line(const std::vector<std::string>& shown) {
    append_aligned_line(out.text, shown, widths, right, options.indent);
    out.wrote();
  }

  // Writes the titles and the rows held back; from here on rows go
  // straight out.
  void release() {
    released = true;
    std::vector<std::string> shown_titles;
    for (const std::string& t : titles) shown_titles.push_back(printable(t));
    write_line(shown_titles);
    for (const auto& shown : held) write_line(shown);
    held.clear();
    held.shrink_to_fit();
  }

  std::vector<std::string> titles;
  Output& out;
  RowWriterOptions options;
  std::vector<size_t> widths;
  std::vector<bool> right;  // a column stays right-aligned while no text is seen
  std::vector<std::vector<std::string>> held;
  size_t held_bytes = 0;
  bool released = false;
};

class CsvWriter : public RowWriter {
 public:
  CsvWriter(const std::vector<std::string>& titles, Output& output, CsvStyle csv_style)
      : out(output), style(csv_style) {
    std::vector<Field> header;
    for (const std::string& t : titles) header.push_back({t, CellKind::kText});
    write_record(header);
  }

  void row(const std::vector<Field>& cells) override {
    ++count;
    write_record(cells);
  }
  void finish() override {}

 private:
  void write_record(const std::vector<Field>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out.text += ',';
      append_csv_field(out.text, cells[i], style);
    }
    out.text += "\r\n";
    out.wrote();
  }

  Output& out;
  CsvStyle style;
};

class JsonWriter : public RowWriter {
 public:
  JsonWriter(std::vector<std::string> column_titles, Output& output)
      : titles(std::move(column_titles)), out(output) {
    out.text += '[';
  }

  void row(const std::vector<Field>& cells) override {
    // count is bumped after the test, so only the rows after the first are preceded by a comma.
    if (count++ > 0) out.text += ',';
    out.text += '{';
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out.text += ',';
      append_json_escaped(out.text, titles[i].c_str());
      out.text += ':';
      append_json_field(out.text, cells[i]);
    }
    out.text += '}';
    out.wrote();
  }
  void finish() override { out.text += ']'; }

 private:
  std::vector<std::string> titles;
  Output& out;
};

}  // namespace

const char* format_name(Format format) {
  switch (format) {
    case Format::kText: return "text";
    case Format::kTable: return "table";
    case Format::kJson: return "json";
    case Format::kCsv: return "csv";
  }
  return "";
}

std::unique_ptr<RowWriter> make_row_writer(Format format, std::vector<std::string> titles,
                                           Output& out, const RowWriterOptions& options) {
  switch (format) {
    case Format::kCsv: return std::make_unique<CsvWriter>(titles, out, options.csv);
    case Format::kJson: return std::make_unique<JsonWriter>(std::move(titles), out);
    // kText, kTable and any other value all get the aligned table.
    default: return std::make_unique<TextWriter>(std::move(titles), out, options);
  }
}

}  // namespace ledgrove::cli
