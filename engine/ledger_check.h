// The ledger check: reads a ledger's bytes as the import would, without
// importing them, and says what the import would make of them. The import
// itself trusts its input (positional columns, one CSV dialect, exact
// texts), so anything that would make it store a wrong audit is found here
// first: a file that is not UTF-8 text, line ends it does not see, a header
// whose columns stand elsewhere, a quote that swallows the following
// records, rows that no policy rule covers, texts it would cut.
//
// Findings come in three weights. A refusal means the import would store
// something other than what the ledger says (or nothing, or fail): a front
// end does not import unless the user insists. A warning means the audit
// is weaker than it looks (a row no rule covers, a cut text, a multi-line
// record). A note is worth knowing and changes nothing (a byte-order mark,
// columns mapped by name).
#ifndef LEDGROVE_ENGINE_LEDGER_CHECK_H_
#define LEDGROVE_ENGINE_LEDGER_CHECK_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/audit_engine.h"
#include "engine/ledger_account.h"
#include "engine/ledger_layout.h"

namespace ledgrove {

enum class Severity { kRefusal, kWarning, kNote };

// One thing the check found. Codes are stable upper-case words that
// programs may test; messages are for people.
struct Finding {
  Finding(Severity s, std::string c) : severity(s), code(std::move(c)) {}

  Severity severity;
  std::string code;            // e.g. "NOT_UTF8", "QUOTE_RUNS_OVER_LINES", "NO_RULE"
  uint32_t row = 0;            // 0 when the finding is not about one row
  uint32_t line = 0;           // first line concerned; 0 for the whole file
  uint32_t last_line = 0;      // last line concerned (equal to `line` for one line)
  std::string column;          // ledger column concerned, by its name; "" for none
  std::string text;            // the bytes concerned, cut to kRawTextBytes
  std::string message;         // what is wrong, one sentence
  std::string fix;             // what to do about it; "" when nothing needs doing
  uint32_t count = 1;          // occurrences this finding stands for
  std::vector<uint32_t> lines; // their lines, when more than one
};

inline Finding make_finding(Severity severity, const char* code, uint32_t line,
                            std::string message, std::string fix = {}) {
  Finding f{severity, code};
  f.line = line;
  f.last_line = line;
  f.message = std::move(message);
  f.fix = std::move(fix);
  return f;
}

// How the header's columns are matched with the engine's columns.
enum class ColumnMatch {
  kInOrder,     // the header names the columns in the engine's order
  kByName,      // found by name elsewhere in the header; the ledger is rewritten
  kPositional,  // taken by position whatever the header says (asked for)
  kUnmatched,   // the header does not name them: refused
};

struct LedgerCheckOptions {
  bool positional = false;  // read columns by position, as the engine does
  // Header names to look for instead of the engine's own, by column; ""
  // keeps the engine's name.
  std::array<std::string, kLedgerColumnCount> names;
};

// Reads options as text, one per line: "positional", or
// "columns=amount=Betrag,period=Monat". Returns "" on success, else what is
// wrong with the text.
std::string parse_check_options(std::string_view text, LedgerCheckOptions& options);
// Reads the value of a columns option ("amount=Betrag,period=Monat").
std::string parse_column_names(std::string_view text, LedgerCheckOptions& options);

struct LedgerReport {
  uint32_t bytes = 0;
  uint32_t lines = 0;             // lines of the file (a last line without line feed counts)
  bool byte_order_mark = false;   // a UTF-8 byte-order mark opens the file
  uint32_t crlf_lines = 0;        // lines ended by CR LF
  bool final_line_feed = false;
  char separator = ',';           // ';' or '\t' when the header shows another separator

  std::vector<std::string> header;  // the header's names, unescaped
  ColumnMatch match = ColumnMatch::kInOrder;
  // For each engine column, the header field it is read from; -1 when the
  // ledger has none (only the note may be missing).
  std::array<int32_t, kLedgerColumnCount> source{};
  // The ledger as the import must be given it when columns were mapped by
  // name: engine order first, every row and line number kept. Empty when
  // the ledger goes to the import as it is.
  std::string mapped;

  LedgerAccount account;          // rows stored, rejected and dropped, with their notes
  uint32_t negative_rows = 0;     // rows whose amount is negative (the import refuses them)
  uint32_t multiline_records = 0;
  uint32_t cut_texts = 0;
  uint32_t no_rule_rows = 0;      // stored rows whose category or department no rule covers

  std::vector<Finding> findings;  // in the order of the ledger, by weight within it

  bool refused() const;
  size_t count(Severity s) const;
};

// Checks the ledger data[0..len) against the policy in force in `policy`.
// Never touches a database and never throws AuditError; only memory
// running out escapes, as std::bad_alloc.
LedgerReport check_ledger(const uint8_t* data, uint32_t len, const AuditEngine& policy,
                          const LedgerCheckOptions& options);

// The bytes the import should be given: the mapped ledger, or the input.
inline std::string_view import_bytes(const LedgerReport& r, const uint8_t* data, uint32_t len) {
  if (!r.mapped.empty()) return r.mapped;
  return std::string_view(reinterpret_cast<const char*>(data), len);
}

// The report as one JSON object (valid UTF-8 whatever the ledger holds).
std::string ledger_report_json(const LedgerReport& report);
void append_finding_json(std::string& out, const Finding& f);
const char* severity_name(Severity s);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_LEDGER_CHECK_H_
