/*
 * Matches a ledger's header names against the engine's columns and, where they are out of order,
 * rebuilds the ledger text in the engine's order. match_columns splits the header and normalizes
 * each name. It then fills report.source with the header field for each engine column (-1 when
 * absent); the positional option skips matching. A duplicated name, or a missing name other than
 * the note, refuses the ledger with a HEADER_NAMES finding, and refuse_unmatched also spots
 * semicolon or tab separators. A header already in order leaves report.mapped alone; otherwise
 * map_columns writes the reordered ledger there, keeping every record on its original line.
 */
#include "engine/column_map.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/record_fields.h"

namespace ledgrove {
namespace {

// Decodes a field's quoting into a string; the buffer holds the raw length plus one, and only the
// n bytes the decoder reports are kept.
std::string unescaped(const CsvField& field) {
  std::vector<char> buffer(field.len + 1);
  const uint32_t n = csv_unescape_field(&field, buffer.data(), field.len + 1);
  return std::string(buffer.data(), n);
}

// A name as compared: no byte-order mark, no surrounding blanks, lower case.
std::string normalized(std::string name) {
  // rfind from position 0 tests only the prefix, so a mark anywhere else stays in the name.
  if (name.rfind("\xEF\xBB\xBF", 0) == 0) name.erase(0, 3);
  const size_t first = name.find_first_not_of(" \t");
  // A name of blanks only becomes empty, and find_last_not_of below therefore always finds a byte.
  if (first == std::string::npos) return "";
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  for (char& c : name) {
    // Only ASCII letters are lowered; other bytes, UTF-8 sequences included, compare exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// Joins names for messages, e.g. {"dept", "amount"} gives "dept, amount".
std::string name_list(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The engine's names joined by bare commas, as a header that would be read in order.
std::string expected_header() {
  std::string out;
  for (const LedgerColumnInfo& c : kLedgerColumns) out += (out.empty() ? "" : ",") + std::string(c.name);
  return out;
}

// A view of the raw field bytes, quotes and escapes kept; it is valid only while data lives, and
// map_columns copies these bytes unchanged.
std::string_view slice(const CsvField& f) {
  return std::string_view(reinterpret_cast<const char*>(f.ptr), f.len);
}

// Fields that no engine column takes, in header order.
std::vector<uint32_t> unused_fields(const std::array<int32_t, kLedgerColumnCount>& source,
                                    uint32_t count) {
  // A -1 in source never equals an index, so an absent note takes no field and every field goes to
  // out.
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::find(source.begin(), source.end(), static_cast<int32_t>(i)) == source.end()) {
      out.push_back(i);
    }
  }
  return out;
}

void refuse_unmatched(const std::vector<std::string>& missing, const uint8_t* data,
                      uint32_t header_end, LedgerReport& report) {
  // Shows the header's first physical line, cut at the first CR or LF and then to kRawTextBytes.
  report.match = ColumnMatch::kUnmatched;
  const std::string_view raw(reinterpret_cast<const char*>(data), header_end);
  Finding f = make_finding(Severity::kRefusal, "HEADER_NAMES", 1, "", "");
  f.text = std::string(raw.substr(0, raw.find_first_of("\r\n")).substr(0, kRawTextBytes));
  // A header that splits into a single field but holds a semicolon or a tab is taken to use that
  // separator; the semicolon wins when both appear, e.g. "a;b\tc" gives ';'.
  if (report.header.size() == 1 && raw.find_first_of(";\t") != std::string_view::npos) {
    report.separator = raw.find(';') != std::string_view::npos ? ';' : '\t';
    f.code = "SEPARATOR";
    f.message = std::string("the file separates its columns with ") +
                (report.separator == ';' ? "semicolons" : "tabs") +
                ", not commas: the header is one column";
    f.fix = "export the ledger again as comma-separated \"CSV UTF-8\"";
  } else {
    // More than one missing name switches the wording to "columns ".
    f.message = "the header does not name the column" + std::string(missing.size() > 1 ? "s " : " ") +
                name_list(missing) + "; the import would read every column by its position";
    f.fix = "name the columns " + expected_header() +
            " in the header (any order, the note may be missing), map the ledger's own names "
            "to these columns, or read the columns by position";
  }
  report.findings.push_back(std::move(f));
}

}  // namespace

void match_columns(const uint8_t* data, uint32_t len, const LedgerCheckOptions& options,
                   LedgerReport& report) {
  CsvCursor cursor;
  // The cursor is zeroed before init; init leaves cursor.pos at the end of the header record,
  // which split_record uses as the header's end.
  std::memset(&cursor, 0, sizeof cursor);
  csv_cursor_init(&cursor, data, len);
  const RecordFields header = split_record(data, len, 0, cursor.pos, 1);
  std::vector<std::string> names;
  for (const CsvField& f : header.fields) {
    report.header.push_back(unescaped(f));
    names.push_back(normalized(report.header.back()));
  }
  // The identity mapping, which positional reading keeps as it is.
  for (uint32_t c = 0; c < kLedgerColumnCount; ++c) report.source[c] = static_cast<int32_t>(c);
  // Positional reading skips name matching, so no refusal follows whatever the header says.
  if (options.positional) {
    report.match = ColumnMatch::kPositional;
    report.findings.push_back(make_finding(
        Severity::kNote, "COLUMNS_BY_POSITION", 1,
        "columns are read by their position, whatever the header names them"));
    return;
  }

  std::vector<std::string> missing;
  for (uint32_t c = 0; c < kLedgerColumnCount; ++c) {
    const std::string& given = options.names[c];
    // An empty option means the engine's own name; both sides are normalized, so a given " Amount
    // " matches a header field "amount".
    const std::string wanted = normalized(given.empty() ? kLedgerColumns[c].name : given);
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < names.size(); ++i) {
      if (names[i] == wanted) found.push_back(i);
    }
    // A name found twice refuses at once, quoting the first two fields 1-based; later columns are
    // not examined, and source is left partly filled.
    if (found.size() > 1) {
      report.match = ColumnMatch::kUnmatched;
      report.findings.push_back(make_finding(
          Severity::kRefusal, "HEADER_NAMES", 1,
          "the header names the column " + wanted + " " + std::to_string(found.size()) +
              " times (fields " + std::to_string(found[0] + 1) + " and " +
              std::to_string(found[1] + 1) + ")",
          "keep one column of that name, or say which one to read"));
      return;
    }
    if (found.empty()) {
      report.source[c] = -1;
      // The note may be absent; the other absent columns are gathered, so one finding lists them
      // all.
      if (c != kNote) missing.push_back(given.empty() ? kLedgerColumns[c].name : given);
    } else {
      report.source[c] = static_cast<int32_t>(found[0]);
    }
  }
  if (!missing.empty()) {
    refuse_unmatched(missing, data, cursor.pos, report);
    return;
  }

  const uint32_t width = static_cast<uint32_t>(names.size());
  // In order when the note sits at field kNote, or is absent and the header has exactly kNote
  // fields; an absent note with extra fields would let the import read the first extra as the
  // note. The loop then requires every other column at its own index.
  bool in_order = report.source[kNote] == kNote || (report.source[kNote] == -1 && width == kNote);
  for (uint32_t c = 0; c < kNote; ++c) in_order = in_order && report.source[c] == static_cast<int32_t>(c);
  if (in_order) {
    report.match = ColumnMatch::kInOrder;
    // E.g. an ordered header with two fields after the note has width kLedgerColumnCount + 2, and
    // the note says 2 columns are not imported.
    if (width > kLedgerColumnCount) {
      report.findings.push_back(make_finding(
          Severity::kNote, "EXTRA_COLUMNS", 1,
          std::to_string(width - kLedgerColumnCount) +
              " column(s) after the note are not imported"));
    }
    return;
  }
  report.match = ColumnMatch::kByName;
  std::string how;
  for (uint32_t c = 0; c < kLedgerColumnCount; ++c) {
    if (report.source[c] < 0) continue;
    // 1-based field numbers, e.g. "amount from field 7".
    how += (how.empty() ? "" : ", ") + std::string(kLedgerColumns[c].name) + " from field " +
           std::to_string(report.source[c] + 1);
  }
  report.findings.push_back(make_finding(
      Severity::kNote, "COLUMNS_MAPPED", 1,
      "the header names the columns in another order or with others in between; they are read "
      "by name (" + how + ")" +
          (report.source[kNote] < 0 ? "; the ledger has no note column" : "")));
  // map_columns parses the buffer again from its start; its output replaces the ledger for the
  // import.
  report.mapped = map_columns(data, len, report.source);
}

std::string map_columns(const uint8_t* data, uint32_t len,
                        const std::array<int32_t, kLedgerColumnCount>& source) {
  CsvCursor cursor;
  std::memset(&cursor, 0, sizeof cursor);
  // A header that cannot be read yields an empty string.
  if (csv_cursor_init(&cursor, data, len) != 0) return {};
  const uint32_t width = cursor.header_cols;
  const std::vector<uint32_t> rest = unused_fields(source, width);
  // An empty note goes in only where other fields would take its place.
  const bool note_slot = source[kNote] >= 0 || !rest.empty();
  // E.g. a present note and two unused fields give kNote + 1 + 2 columns.
  const uint32_t new_width = kNote + (note_slot ? 1 : 0) + static_cast<uint32_t>(rest.size());

  std::string out;
  // A capacity guess for the added commas only; the text may still outgrow it.
  out.reserve(len + len / 16 + 64);
  // The header: the engine's names, then the others as they were. Line
  // feeds of a header that spans lines go into its first name, which the
  // import never reads, so that every row keeps its line number.
  const RecordFields header = split_record(data, len, 0, cursor.pos, 1);
  std::string rest_names;
  for (uint32_t i : rest) rest_names += "," + std::string(slice(header.fields[i]));
  // cursor.line - 2 is taken as the count of line feeds inside the header record; feeds already in
  // the copied unused names count toward it, and only the shortfall goes, quoted, into the first
  // name.
  const uint32_t header_line_feeds = cursor.line > 2 ? cursor.line - 2 : 0;
  const auto in_rest = static_cast<uint32_t>(std::count(rest_names.begin(), rest_names.end(), '\n'));
  if (header_line_feeds > in_rest) {
    out += "\"" + std::string(kLedgerColumns[0].name) + std::string(header_line_feeds - in_rest, '\n') + "\"";
  } else {
    out += kLedgerColumns[0].name;
  }
  for (uint32_t c = 1; c < kNote + (note_slot ? 1u : 0u); ++c) {
    out += "," + std::string(kLedgerColumns[c].name);
  }
  out += rest_names;
  out += '\n';

  CsvRecord record;
  std::memset(&record, 0, sizeof record);
  uint32_t start = cursor.pos;
  int rc;
  while ((rc = csv_cursor_next(&cursor, &record)) == 1) {
    const RecordFields r = split_record(data, len, start, cursor.pos, record.line_number);
    // Both the cursor's field count and the split count must equal the header width before the
    // fields are reordered; the source indices are then within range.
    if (record.col_count == width && r.fields.size() == width) {
      for (uint32_t c = 0; c < kNote; ++c) {
        out += std::string(c == 0 ? "" : ",") + std::string(slice(r.fields[source[c]]));
      }
      // An absent note gives an empty field, so the unused fields keep their places after it.
      if (note_slot) out += "," + (source[kNote] >= 0 ? std::string(slice(r.fields[source[kNote]])) : "");
      for (uint32_t i : rest) out += "," + std::string(slice(r.fields[i]));
    } else {
      // Any other row is copied raw, without its CR/LF ending, so the import counts it bad again.
      uint32_t end = cursor.pos;
      if (end > start && data[end - 1] == '\n') --end;
      if (end > start && data[end - 1] == '\r') --end;
      out.append(reinterpret_cast<const char*>(data) + start, end - start);
      // E.g. under a new header of 8 fields, a raw row of 8 fields would be accepted; the comma
      // gives it 9.
      if (record.col_count == new_width) out += ',';
    }
    out += '\n';
    start = cursor.pos;
  }
  // A record left open at the end goes as it is: the import then fails on
  // it at its own line.
  if (rc == -1) out.append(reinterpret_cast<const char*>(data) + start, len - start);
  return out;
}

}  // namespace ledgrove
