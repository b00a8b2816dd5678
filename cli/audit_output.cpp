// Printing an AuditOutcome for people (aligned text) and for programs (JSON).
#include <algorithm>
#include <string>
#include <vector>

#include "cli/audit_outcome.h"
#include "cli/dept_table.h"
#include "cli/money.h"
#include "cli/text_table.h"
#include "engine/json_strict.h"

namespace ledgrove::cli {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Labels left, values in one column after them, right-aligned for counts.
void append_pairs(std::string& out, const Lines& lines, bool right_align = true) {
  size_t label_width = 0, value_width = 0;
  for (const auto& [label, value] : lines) {
    // Widths are display widths, not byte counts. The widest label plus two spaces sets the column
    // where values begin: with "Ledger" (6) and "Database" (8), "Ledger" gets 4 spaces and
    // "Database" gets 2.
    label_width = std::max(label_width, display_width(label));
    value_width = std::max(value_width, display_width(value));
  }
  for (const auto& [label, value] : lines) {
    out += label + std::string(label_width - display_width(label) + 2, ' ');
    const std::string pad(value_width - display_width(value), ' ');
    // Left-aligned values take no padding at all, since nothing follows them on the line.
    out += right_align ? pad + value + "\n" : value + "\n";
  }
}

std::string database_line(const AuditOutcome& o) {
  std::string line = printable(o.database);
  // Without --append the database holds only this ledger's rows.
  if (!o.append) return line + " (replaced)";
  // replaced_earlier is worked out by audit() in cmd_audit from the row counts before and after
  // the import.
  return line + " (appended; " + std::to_string(o.replaced_earlier) +
         " rows of earlier imports replaced)";
}

void append_row_counts(std::string& out, const AuditOutcome& o) {
  const LedgerAccount& a = o.account;
  append_pairs(out,
               {{"Rows read", std::to_string(a.rows_read)},
                {"  stored", std::to_string(a.stored)},
                {"  duplicate entry id (replaced an earlier row)", std::to_string(a.duplicates)},
                {"  rejected: wrong column count", std::to_string(a.bad_cols)},
                {"  dropped: empty or malformed amount", std::to_string(a.dropped)}});
  // The table of row notes appears only when some row was not stored as read.
  if (a.notes.empty()) return;
  TextTable notes({{"line", CellKind::kNumber},
                   {"row", CellKind::kNumber},
                   {"reason", CellKind::kText},
                   {"detail", CellKind::kText}});
  for (const RowNote& n : a.notes) {
    notes.add_row({std::to_string(n.line), std::to_string(n.row), n.reason, n.detail});
  }
  out += "\nRows not stored as read:\n";
  notes.append_text(out, "  ");
}

void append_stored(std::string& out, const AuditOutcome& o) {
  out += "\nStored audit: " + std::to_string(o.stored.rows) + " rows" +
         (o.append ? " (this ledger and earlier imports)\n" : "\n");
  Lines lines = {{"  policy violations", std::to_string(o.stored.violations)}};
  // Each flag is indented under the violations total so it reads as part of it. by_flag comes
  // ordered by flag name from its query.
  for (const auto& [flag, count] : o.by_flag)
    lines.push_back({"    " + flag, std::to_string(count)});
  lines.push_back({"  total", format_cents(o.stored.sum_cents)});
  // max_cents is 0 when nothing is stored, so an empty audit shows a zero largest amount.
  lines.push_back({"  largest amount", format_cents(o.stored.max_cents)});
  append_pairs(out, lines);
  if (o.depts.empty()) return;
  out += "\n";
  dept_table(o.depts).append_text(out, "  ");
}

void append_notes_json(std::string& out, const std::vector<RowNote>& notes) {
  out += '[';
  for (size_t i = 0; i < notes.size(); ++i) {
    const RowNote& n = notes[i];
    if (i > 0) out += ',';
    // Line and row are written as bare numbers. Reason and detail go through the strict string
    // writer, since they may carry ledger text.
    out += "{\"line\":" + std::to_string(n.line) + ",\"row\":" + std::to_string(n.row) + ',';
    append_json_key(out, "reason");
    append_json_string_strict(out, n.reason);
    out += ',';
    append_json_key(out, "detail");
    append_json_string_strict(out, n.detail);
    out += '}';
  }
  out += ']';
}

void append_rows_json(std::string& out, const AuditOutcome& o) {
  const LedgerAccount& a = o.account;
  out += "\"rows\":{\"read\":" + std::to_string(a.rows_read) +
         ",\"stored\":" + std::to_string(a.stored) +
         ",\"duplicate_ids\":" + std::to_string(a.duplicates) +
         ",\"bad_cols\":" + std::to_string(a.bad_cols) +
         ",\"dropped_amounts\":" + std::to_string(a.dropped) +
         ",\"quoted_comma\":" + std::to_string(o.import.quoted_comma_rows) + "},";
  append_json_key(out, "not_stored_as_read");
  append_notes_json(out, a.notes);
  out += ",\"replaced_earlier\":" + std::to_string(o.replaced_earlier);
}

void append_stored_json(std::string& out, const AuditOutcome& o) {
  out += "\"stored\":{\"rows\":" + std::to_string(o.stored.rows) +
         ",\"violations\":" + std::to_string(o.stored.violations) + ",\"violations_by_flag\":{";
  for (size_t i = 0; i < o.by_flag.size(); ++i) {
    if (i > 0) out += ',';
    // Flag names become object keys. The query groups by flag, so no key repeats.
    append_json_key(out, o.by_flag[i].first.c_str());
    out += std::to_string(o.by_flag[i].second);
  }
  out += "},\"total\":" + format_cents(o.stored.sum_cents) +
         ",\"largest\":" + format_cents(o.stored.max_cents) + ",\"departments\":";
  dept_table(o.depts).append_json(out);
  out += '}';
}

}  // namespace

void append_json_key(std::string& out, const char* key) {
  append_json_string_strict(out, key);
  out += ':';
}

std::string audit_text(const AuditOutcome& o) {
  std::string out;
  append_pairs(out,
               {{"Ledger", printable(o.ledger)},
                {"Database", database_line(o)},
                {"Policy", printable(o.policy_version)}},
               /*right_align=*/false);
  out += "\n";
  // The sections come in this order: header, row counts, check findings, then the stored audit.
  append_row_counts(out, o);
  append_check_text(out, o);
  append_stored(out, o);
  return out;
}

std::string audit_json(const AuditOutcome& o) {
  std::string out = "{";
  append_outcome_head_json(out, o);
  append_json_key(out, "policy_version");
  append_json_string_strict(out, o.policy_version);
  out += ',';
  // append_outcome_head_json and append_check_json each end with a comma. append_rows_json does
  // not, hence the explicit comma after it.
  append_check_json(out, o);
  append_rows_json(out, o);
  out += ',';
  append_stored_json(out, o);
  out += "}\n";
  return out;
}

}  // namespace ledgrove::cli
