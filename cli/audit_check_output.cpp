// What the checks before the import found, for people and for programs:
// the refusal that stopped an import, and the warnings and notes printed
// with a completed audit.
#include <string>
#include <vector>

#include "cli/audit_outcome.h"
#include "cli/policy_file.h"
#include "cli/text_table.h"
#include "engine/json_strict.h"
#include "engine/policy_check.h"

namespace ledgrove::cli {
namespace {

// At most this many line numbers of a repeated finding are printed, and a longer list ends with ",
// ...". For example, 15 recorded lines show the first 12 and then ", ...".
constexpr size_t kLinesShown = 12;

// "line 4", "lines 4-6", "3 times, lines 2, 5, 9".
std::string where(const Finding& f) {
  if (f.count > 1 && !f.lines.empty()) {
    std::string text = std::to_string(f.count) + " times, line" + (f.lines.size() > 1 ? "s " : " ");
    for (size_t i = 0; i < f.lines.size() && i < kLinesShown; ++i) {
      text += (i > 0 ? ", " : "") + std::to_string(f.lines[i]);
    }
    if (f.lines.size() > kLinesShown) text += ", ...";
    return text;
  }
  if (f.line == 0) return "";
  // A range is shown only when last_line lies past line. A last_line equal to or below line falls
  // through to the single line.
  if (f.last_line > f.line) return "lines " + std::to_string(f.line) + "-" + std::to_string(f.last_line);
  return "line " + std::to_string(f.line);
}

// The text is cut to its first 120 bytes before it is made printable, and "..." marks the cut. The
// cut counts bytes, not characters.
std::string shown_text(const Finding& f) {
  std::string text = f.text.substr(0, 120);
  return printable(text) + (f.text.size() > 120 ? "..." : "");
}

void append_listed_json(std::string& out, const std::vector<Listed>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    std::string one;
    // Each finding's own object is built apart, so that "file" can be put ahead of its other keys.
    append_finding_json(one, *list[i].finding);
    // The file each finding is about, ahead of its other keys.
    out += "{\"file\":";
    append_json_string_strict(out, *list[i].file);
    out += ',';
    // The copy starts at index 1 to drop the finding's opening brace. So {"code":...} becomes
    // {"file":"x.csv","code":...}, which works only while append_finding_json writes an object
    // that starts with '{'.
    out.append(one, 1, std::string::npos);
  }
  out += ']';
}

// The findings of both checks: `first` (the refusals, under the name the
// outcome gives them), the warnings, each check's own report.
void append_findings_json(std::string& out, const AuditOutcome& o, const char* first) {
  // The caller picks the key for the refusals: "refusals" when the import was refused, and
  // "overridden_refusals" when --force took the ledger past them.
  append_json_key(out, first);
  append_listed_json(out, listed_findings(o, Severity::kRefusal));
  out += ',';
  append_json_key(out, "warnings");
  append_listed_json(out, listed_findings(o, Severity::kWarning));
  out += ',';
  append_json_key(out, "policy_check");
  out += policy_findings_json(o.policy_findings);
  // The ledger check's report is added only when o.check points at one, so an outcome without it
  // has no "check" key.
  if (o.check != nullptr) {
    out += ',';
    append_json_key(out, "check");
    out += ledger_report_json(*o.check);
  }
}

}  // namespace

void append_outcome_head_json(std::string& out, const AuditOutcome& o) {
  append_json_key(out, "ledger");
  append_json_string_strict(out, o.ledger);
  out += ',';
  append_json_key(out, "database");
  append_json_string_strict(out, o.database);
  // The trailing comma lets every caller append its next member directly.
  out += o.append ? ",\"mode\":\"append\"," : ",\"mode\":\"replace\",";
}

// Policy findings come first, then the ledger's, each in its own order. Each entry points into o
// and into *o.check, so the list is valid only while both exist.
std::vector<Listed> listed_findings(const AuditOutcome& o, Severity severity) {
  std::vector<Listed> list;
  for (const Finding& f : o.policy_findings) {
    if (f.severity == severity) list.push_back({&o.policy_path, &f});
  }
  if (o.check != nullptr) {
    for (const Finding& f : o.check->findings) {
      if (f.severity == severity) list.push_back({&o.ledger, &f});
    }
  }
  return list;
}

std::string refusal_text(const AuditOutcome& o, bool database_existed) {
  std::string text;
  bool forcible = false;  // the import itself refuses negative amounts
  for (const Listed& l : listed_findings(o, Severity::kRefusal)) {
    // Any refusal other than a negative amount makes --force worth offering. When every refusal is
    // NEGATIVE_AMOUNT, --force is not mentioned.
    forcible = forcible || l.finding->code != "NEGATIVE_AMOUNT";
    const Finding& f = *l.finding;
    text += *l.file;
    if (f.line != 0) text += ":" + std::to_string(f.line);
    text += ": " + printable(f.message) + "\n";
    // The finding's text is shown only when it has some. The colon after the place is left out
    // when line is 0.
    if (!f.text.empty()) text += "  " + where(f) + (f.line != 0 ? ": " : "") + shown_text(f) + "\n";
    if (!f.fix.empty()) text += "  what to do: " + f.fix + "\n";
  }
  text += "nothing was imported; ";
  // ":memory:" is run_audit's value when --db is absent, so no file was involved.
  if (o.database == ":memory:") {
    text += "no database was given";
  } else if (database_existed) {
    text += "the database keeps its previous audit";
  } else {
    text += o.database + " was not created";
  }
  if (forcible) text += " (--force imports anyway)";
  return text;
}

std::string refusal_json(const AuditOutcome& o, int exit_status) {
  std::string out = "{";
  append_outcome_head_json(out, o);
  // The exit status goes into the object, so a script reading standard output sees the same status
  // the process ends with.
  out += "\"outcome\":\"refused\",\"exit_status\":" + std::to_string(exit_status) + ",";
  append_findings_json(out, o, "refusals");
  return out + "}\n";
}

std::string failure_json(const AuditOutcome& o, int exit_status, const std::string& message) {
  std::string out = "{";
  append_outcome_head_json(out, o);
  out += "\"outcome\":\"failed\",\"exit_status\":" + std::to_string(exit_status) + ",";
  append_json_key(out, "error");
  append_json_string_strict(out, message);
  return out + "}\n";
}

// Warnings and notes under a completed audit.
void append_check_text(std::string& out, const AuditOutcome& o) {
  // Under a completed audit, any remaining refusals are the ones --force took the ledger past.
  const std::vector<Listed> overridden = listed_findings(o, Severity::kRefusal);
  if (!overridden.empty()) {
    out += "\nImported with --force despite " + std::to_string(overridden.size()) + " refusal" +
           (overridden.size() == 1 ? "" : "s") + ":\n";
    for (const Listed& l : overridden) {
      const std::string w = where(*l.finding);
      out += "  " + *l.file + (w.empty() ? "" : " " + w) + ": " + printable(l.finding->message) + "\n";
    }
  }
  const std::vector<Listed> warnings = listed_findings(o, Severity::kWarning);
  if (!warnings.empty()) {
    out += "\nWarnings (the audit is weaker than it looks):\n";
    for (const Listed& l : warnings) {
      // Ledger lines go bare; a policy file's are named with the file.
      std::string w = where(*l.finding);
      // The file is compared by address, and only ledger findings point at o.ledger. Policy
      // findings are prefixed with their file's path.
      if (l.file != &o.ledger) w = *l.file + (w.empty() ? "" : " " + w);
      out += "  " + w + ": " + printable(l.finding->message) + "\n";
    }
  }
  const std::vector<Listed> notes = listed_findings(o, Severity::kNote);
  if (!notes.empty()) {
    out += "\nNotes:\n";
    // Notes are printed by message alone, without file or line.
    for (const Listed& l : notes) out += "  " + printable(l.finding->message) + "\n";
  }
}

void append_check_json(std::string& out, const AuditOutcome& o) {
  // This member and the block as a whole end with a comma, because audit_json follows them
  // directly with the rows members.
  out += o.forced ? "\"forced\":true," : "\"forced\":false,";
  append_json_key(out, "notes");
  append_listed_json(out, listed_findings(o, Severity::kNote));
  out += ',';
  append_findings_json(out, o, "overridden_refusals");
  out += ',';
}

}  // namespace ledgrove::cli
