// The ledger check's report as JSON, for programs and for the C interface.
#include <string>
#include <string_view>

#include "engine/json_strict.h"
#include "engine/ledger_check.h"

namespace ledgrove {
namespace {

// Writes a quoted key and its colon with no escaping, so every name passed is a fixed ASCII name
// from this file or from kLedgerColumns.
void key(std::string& out, const char* name) {
  out += '"';
  out += name;
  out += "\":";
}

// Every field helper ends with a comma, so any subset of fields can be appended in any order;
// close_object removes the last comma.
void text_field(std::string& out, const char* name, std::string_view value) {
  key(out, name);
  append_json_string_strict(out, value);
  out += ',';
}

void number_field(std::string& out, const char* name, uint64_t value) {
  key(out, name);
  out += std::to_string(value);
  out += ',';
}

// Drops the comma left by the last field, if there is one, so an object whose optional fields were
// skipped still closes as valid JSON; with no fields it becomes {}.
void close_object(std::string& out) {
  if (out.back() == ',') out.pop_back();
  out += '}';
}

const char* match_name(ColumnMatch m) {
  switch (m) {
    case ColumnMatch::kInOrder: return "in_order";
    case ColumnMatch::kByName: return "by_name";
    case ColumnMatch::kPositional: return "positional";
    case ColumnMatch::kUnmatched: return "unmatched";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each one.
  return "unmatched";
}

// One pass over all findings per weight, so each of the three lists keeps the report's order.
void append_findings(std::string& out, const LedgerReport& r, Severity s) {
  out += '[';
  bool first = true;
  for (const Finding& f : r.findings) {
    if (f.severity != s) continue;
    if (!first) out += ',';
    first = false;
    append_finding_json(out, f);
  }
  out += ']';
}

void append_header(std::string& out, const LedgerReport& r) {
  key(out, "header");
  out += "{\"names\":[";
  for (size_t i = 0; i < r.header.size(); ++i) {
    if (i > 0) out += ',';
    append_json_string_strict(out, r.header[i]);
  }
  out += "],";
  text_field(out, "match", match_name(r.match));
  key(out, "columns");
  out += '{';
  for (uint32_t c = 0; c < kLedgerColumnCount; ++c) {
    key(out, kLedgerColumns[c].name);
    // Sources are 0-based but written 1-based, so a header's first field appears as 1; a column
    // the ledger lacks is null.
    out += r.source[c] < 0 ? std::string("null") : std::to_string(r.source[c] + 1);
    out += ',';
  }
  // close_object ends the columns object; the "}," that follows ends the header object opened with
  // {"names".
  close_object(out);
  out += "},";
}

// The rows not stored as read, listed as far as kNotesListed; the trail
// of the import keeps them all.
constexpr size_t kNotesListed = 1000;

// Writes at most kNotesListed notes; ledger_report_json reports the remainder as a count. With
// 1003 notes, 1000 are listed and 3 counted.
void append_notes(std::string& out, const std::vector<RowNote>& notes) {
  out += '[';
  for (size_t i = 0; i < notes.size() && i < kNotesListed; ++i) {
    const RowNote& n = notes[i];
    if (i > 0) out += ',';
    out += '{';
    number_field(out, "row", n.row);
    number_field(out, "line", n.line);
    number_field(out, "last_line", n.last_line);
    text_field(out, "reason", n.reason);
    text_field(out, "detail", n.detail);
    text_field(out, "text", n.raw);
    close_object(out);
  }
  out += ']';
}

}  // namespace

const char* severity_name(Severity s) {
  switch (s) {
    case Severity::kRefusal: return "refusal";
    case Severity::kWarning: return "warning";
    case Severity::kNote: return "note";
  }
  return "note";
}

// Row, line, column, fix, text and lines are written only when set, since 0 and "" mean none.
// Count is always written.
void append_finding_json(std::string& out, const Finding& f) {
  out += '{';
  text_field(out, "code", f.code);
  if (f.row != 0) number_field(out, "row", f.row);
  if (f.line != 0) {
    number_field(out, "line", f.line);
    number_field(out, "last_line", f.last_line);
  }
  if (!f.column.empty()) text_field(out, "column", f.column);
  text_field(out, "message", f.message);
  if (!f.fix.empty()) text_field(out, "fix", f.fix);
  if (!f.text.empty()) text_field(out, "text", f.text);
  number_field(out, "count", f.count);
  if (!f.lines.empty()) {
    key(out, "lines");
    out += '[';
    for (size_t i = 0; i < f.lines.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(f.lines[i]);
    }
    out += "],";
  }
  close_object(out);
}

// Keys come in a fixed order: the refused flag and the refusal, warning and note lists, then file
// facts, header mapping, row counts, listed notes and the count of unlisted ones. Every text goes
// through append_json_string_strict.
std::string ledger_report_json(const LedgerReport& r) {
  std::string out = "{";
  key(out, "refused");
  out += r.refused() ? "true," : "false,";
  key(out, "refusals");
  append_findings(out, r, Severity::kRefusal);
  out += ',';
  key(out, "warnings");
  append_findings(out, r, Severity::kWarning);
  out += ',';
  key(out, "notes");
  append_findings(out, r, Severity::kNote);
  out += ',';
  key(out, "file");
  out += '{';
  number_field(out, "bytes", r.bytes);
  number_field(out, "lines", r.lines);
  number_field(out, "crlf_lines", r.crlf_lines);
  key(out, "byte_order_mark");
  out += r.byte_order_mark ? "true," : "false,";
  key(out, "final_line_feed");
  out += r.final_line_feed ? "true," : "false,";
  text_field(out, "separator", std::string(1, r.separator));
  close_object(out);
  out += ',';
  append_header(out, r);
  const LedgerAccount& a = r.account;
  key(out, "rows");
  out += '{';
  number_field(out, "read", a.rows_read);
  number_field(out, "stored", a.stored);
  number_field(out, "duplicate_ids", a.duplicates);
  number_field(out, "bad_cols", a.bad_cols);
  number_field(out, "dropped_amounts", a.dropped);
  number_field(out, "negative_amounts", r.negative_rows);
  number_field(out, "multiline", r.multiline_records);
  number_field(out, "no_rule", r.no_rule_rows);
  number_field(out, "cut_texts", r.cut_texts);
  close_object(out);
  out += ',';
  key(out, "not_stored_as_read");
  append_notes(out, a.notes);
  out += ',';
  key(out, "not_stored_unlisted");
  // Guarded so that kNotesListed or fewer notes give 0 instead of an unsigned wrap.
  out += std::to_string(a.notes.size() > kNotesListed ? a.notes.size() - kNotesListed : 0);
  out += '}';
  return out;
}

}  // namespace ledgrove
