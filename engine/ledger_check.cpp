/*
 * Builds a LedgerReport of findings about a ledger before it is imported. check_ledger runs the
 * byte screen and, when the header parses, matches columns and runs StructurePass over the bytes
 * as written to find quoting and line-end problems. It recounts the bytes the import would read
 * with account_ledger and, if columns matched, runs RowPass over them for negative amounts, cut
 * texts and unknown categories or departments. Both passes send per-row findings through one
 * RowListing, which caps each code and summarizes the rest. Findings are sorted last, by severity
 * weight and then line.
 */
#include "engine/ledger_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "engine/cents_text.h"
#include "engine/column_map.h"
#include "engine/ledger_bytes.h"
#include "engine/record_fields.h"
#include "engine/text_cut.h"

namespace ledgrove {
namespace {

constexpr uint32_t kMaxListedLines = 1000;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string plural(uint32_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The header's name for field `i`, for messages.
std::string field_name(const LedgerReport& r, uint32_t i) {
  std::string out = "field " + std::to_string(i + 1);
  if (i < r.header.size()) out += " (" + quoted(r.header[i].substr(0, 64)) + ")";
  return out;
}

// Unlike the byte screen's list_line, this counts every call and lists a line again each time it
// is added, up to kMaxListedLines; last_line keeps the largest line even past that cap.
void add_line(Finding& f, uint32_t line) {
  ++f.count;
  if (f.lines.size() < kMaxListedLines) f.lines.push_back(line);
  f.last_line = std::max(f.last_line, line);
}

// Row, line span and text all come from the record the cursor has just delivered, so this must be
// called before the cursor moves on.
Finding row_finding(Severity s, const char* code, const CsvCursor& cursor,
                    const CsvRecord& record) {
  Finding f{s, code};
  f.row = record.row_number;
  f.line = record.line_number;
  f.last_line = record_last_line(cursor, record);
  f.text = record_text(cursor, record, kRawTextBytes);
  return f;
}

// Findings about single rows: the first kMaxListed of each code are listed
// whole, the others only counted, so that a ledger of millions of such rows
// gives a report of a bounded size.
class RowListing {
 public:
  static constexpr uint32_t kMaxListed = 1000;

  void add(LedgerReport& report, Finding&& f) {
    // Counting is per code. With 1500 findings of one code, the first 1000 are pushed and the
    // other 500 only update the overflow record. Its first_line comes from the first unlisted one;
    // zero means unset, as lines start at 1.
    Overflow& o = overflow[f.code];
    if (++o.seen <= kMaxListed) {
      report.findings.push_back(std::move(f));
      return;
    }
    if (o.first_line == 0) o.first_line = f.line;
    o.severity = f.severity;
    o.last_line = std::max(o.last_line, f.last_line);
  }

  // Call once, after every pass has added its findings. Each code past the cap gets one summary
  // carrying the unlisted count, the last unlisted severity and their line span.
  void finish(LedgerReport& report) const {
    for (const auto& [code, o] : overflow) {
      if (o.seen <= kMaxListed) continue;
      Finding f = make_finding(o.severity, code.c_str(), o.first_line,
                               std::to_string(o.seen - kMaxListed) + " more rows like the " +
                                   std::to_string(kMaxListed) + " listed (" + code +
                                   "), up to line " + std::to_string(o.last_line) +
                                   ", are not listed one by one");
      f.last_line = o.last_line;
      f.count = o.seen - kMaxListed;
      report.findings.push_back(std::move(f));
    }
  }

 private:
  struct Overflow {
    uint32_t seen = 0;
    uint32_t first_line = 0;
    uint32_t last_line = 0;
    Severity severity = Severity::kWarning;
  };
  std::map<std::string, Overflow> overflow;
};

// Records as the scanner delivers them: quotes and line ends. Runs over
// the ledger as written, so that texts are shown as the user wrote them.
class StructurePass {
 public:
  StructurePass(const uint8_t* data, uint32_t len, LedgerReport& report, RowListing& listing)
      : data(data), len(len), report(report), listing(listing) {
    lone_cr.count = 0;
  }

  void run() {
    CsvCursor cursor;
    std::memset(&cursor, 0, sizeof cursor);
    csv_cursor_init(&cursor, data, len);
    // After init the cursor stands just past the header, so its position marks where the header
    // ends and the first record starts.
    header_lone_crs(cursor.pos);
    CsvRecord record;
    std::memset(&record, 0, sizeof record);
    uint32_t start = cursor.pos;
    int rc;
    // start holds each record's first byte, taken before the cursor advances, because look_at and
    // unclosed need the record's byte range from start to cursor.pos.
    while ((rc = csv_cursor_next(&cursor, &record)) == 1) {
      look_at(cursor, record, start);
      start = cursor.pos;
    }
    // A result of -1 is an unclosed quote, and the loop has stopped there with that record's start
    // still held.
    if (rc == -1) unclosed(cursor, record, start);
    // The LONE_CR finding is pushed once, after all records, so its message carries the total; it
    // bypasses RowListing and is never capped.
    if (lone_cr.count > 0) {
      lone_cr.message = plural(lone_cr.count, "carriage return") +
                        " outside quotes end no record (first on line " +
                        std::to_string(lone_cr.line) +
                        "): the import would join the lines they end";
      report.findings.push_back(std::move(lone_cr));
    }
  }

 private:
  void look_at(const CsvCursor& cursor, const CsvRecord& record, uint32_t start) {
    // Records are split into fields only when record_needs_split says the range needs it;
    // otherwise split_record does not fill r.
    const bool split = record_needs_split(data, start, cursor.pos);
    RecordFields r;
    if (split) r = split_record(data, len, start, cursor.pos, record.line_number);
    // The else makes these exclusive: a record with a runaway quote gets only the refusal, even
    // when it spans lines. Mid-field quotes and stray carriage returns below are checked
    // independently.
    if (r.runaway_line != 0) {
      Finding f = row_finding(Severity::kRefusal, "QUOTE_RUNS_OVER_LINES", cursor, record);
      f.message = "row " + std::to_string(record.row_number) + ": a double quote in the middle of " +
                  field_name(report, r.runaway_field) + " on line " +
                  std::to_string(r.runaway_line) + " opens a quoted section that runs to line " +
                  std::to_string(f.last_line) + ": the lines in between would become part of "
                  "this row";
      f.fix = "write a double quote inside a field as two (\"\") and put the whole field in "
              "quotes, as in \"Monitor 27\"\" wide\", or remove it";
      listing.add(report, std::move(f));
    } else if (record.multiline) {
      ++report.multiline_records;
      Finding f = row_finding(Severity::kWarning, "MULTILINE_RECORD", cursor, record);
      f.message = "row " + std::to_string(record.row_number) + " spans lines " +
                  std::to_string(f.line) + " to " + std::to_string(f.last_line) +
                  " (a quoted field holds a line break)";
      listing.add(report, std::move(f));
    }
    if (r.mid_field_quotes > 0) {
      Finding f = row_finding(Severity::kWarning, "QUOTE_MID_FIELD", cursor, record);
      f.message = "row " + std::to_string(record.row_number) +
                  ": a double quote in the middle of a field on line " +
                  std::to_string(r.mid_field_line) +
                  " is read as the start of a quoted section (commas inside it do not separate "
                  "fields, and the quotes are stored)";
      f.fix = "put the whole field in quotes and double the quote inside it";
      listing.add(report, std::move(f));
    }
    if (r.lone_crs > 0) {
      add_lone_crs(r, row_finding(Severity::kRefusal, "LONE_CR", cursor, record));
    }
  }

  // The header's own stray carriage returns: one before its line end
  // would make the last name "note\r", and the note column would be lost.
  void header_lone_crs(uint32_t header_end) {
    if (!record_needs_split(data, 0, header_end)) return;
    const RecordFields r = split_record(data, len, 0, header_end, 1);
    if (r.lone_crs == 0) return;
    Finding first{Severity::kRefusal, "LONE_CR"};
    first.line = first.last_line = 1;
    uint32_t end = header_end;
    while (end > 0 && (data[end - 1] == '\n' || data[end - 1] == '\r')) --end;
    const char* text = reinterpret_cast<const char*>(data);
    first.text = std::string(text, utf8_safe_cut(text, end, kRawTextBytes));
    add_lone_crs(r, std::move(first));
  }

  // Counts a record's stray carriage returns; the first record with any
  // gives the finding its text.
  void add_lone_crs(const RecordFields& r, Finding first) {
    // The first record with any stray carriage return donates its finding. Row is reset to 0
    // because the finding covers many rows, and count to 0 because add_line below does the
    // counting.
    if (lone_cr.count == 0) {
      lone_cr = std::move(first);
      lone_cr.line = r.lone_cr_line;
      lone_cr.row = 0;
      lone_cr.count = 0;
      lone_cr.fix = "export the ledger again with one kind of line end, or convert them";
    }
    // Each stray carriage return adds the record's lone_cr_line once, so a record holding three
    // adds that line three times.
    for (uint32_t i = 0; i < r.lone_crs; ++i) add_line(lone_cr, r.lone_cr_line);
  }

  void unclosed(const CsvCursor& cursor, const CsvRecord& record, uint32_t start) {
    const RecordFields r = split_record(data, len, start, cursor.pos, record.line_number);
    // The open field has no slice, so the record's text is taken from
    // where it started.
    Finding f{Severity::kRefusal, "UNCLOSED_QUOTE"};
    f.row = record.row_number;
    f.line = record.line_number;
    uint32_t end = len;
    if (end > start && data[end - 1] == '\n') --end;
    f.last_line = f.line + static_cast<uint32_t>(std::count(data + start, data + end, '\n'));
    const char* text = reinterpret_cast<const char*>(data) + start;
    f.text = std::string(text, utf8_safe_cut(text, end - start, kRawTextBytes));
    f.message = "row " + std::to_string(record.row_number) + ": a quoted section " +
                (r.runaway_line != 0 ? "opened in the middle of " + field_name(report, r.runaway_field)
                                     : std::string("opened")) +
                " on line " + std::to_string(record.line_number) +
                " is never closed: the rest of the file would be one field";
    f.fix = "close the quote, or write a double quote inside a field as two (\"\") and put the "
            "whole field in quotes";
    report.findings.push_back(std::move(f));
  }

  const uint8_t* data;
  uint32_t len;
  LedgerReport& report;
  RowListing& listing;
  Finding lone_cr{Severity::kRefusal, "LONE_CR"};
};

// Rows as the import will store them: amounts, policy rules, cut texts.
class RowPass {
 public:
  RowPass(const AuditEngine& policy, LedgerReport& report, RowListing& listing)
      : policy(policy), report(report), listing(listing) {}

  void run(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    CsvCursor cursor;
    std::memset(&cursor, 0, sizeof cursor);
    csv_cursor_init(&cursor, data, static_cast<uint32_t>(bytes.size()));
    CsvRecord record;
    std::memset(&record, 0, sizeof record);
    while (csv_cursor_next(&cursor, &record) == 1) {
      // Rows with a wrong field count are left to the recount's BAD_COLS notes.
      if (record.col_count != cursor.header_cols) continue;
      const CsvField amount = ledger_field(record, kAmount);
      int64_t cents = 0;
      // Only negative and parsed amounts are acted on here; the recount already counts empty and
      // malformed amounts as dropped rows.
      const int parsed = csv_parse_cents(amount.ptr, amount.len, &cents);
      if (parsed == CSV_CENTS_NEGATIVE) negative(cursor, record, amount);
      if (parsed == CSV_CENTS_OK) stored(record);
    }
  }

 private:
  void negative(const CsvCursor& cursor, const CsvRecord& record, const CsvField& amount) {
    ++report.negative_rows;
    int64_t cents = 0;
    // The value shown in the message comes from the signed parser, run again on the same field.
    csv_parse_signed_cents(amount.ptr, amount.len, &cents);
    Finding f = row_finding(Severity::kRefusal, "NEGATIVE_AMOUNT", cursor, record);
    f.column = kLedgerColumns[kAmount].name;
    f.message = "Negative rate " + std::to_string(cents) + " cents at row " +
                std::to_string(record.row_number) + " (line " +
                std::to_string(record.line_number) + "): an amount of " + format_cents(cents) +
                "; the import rejects a ledger with a negative amount";
    f.fix = "correct the amount, or remove the row";
    listing.add(report, std::move(f));
  }

  void stored(const CsvRecord& record) {
    bool no_rule = false;
    // Every text column except the amount is checked for a cut, with whole reused as scratch
    // between columns.
    for (uint32_t c = 0; c < kLedgerColumnCount; ++c) {
      if (c == kAmount) continue;
      if (text_of(record, c)) cut(record, c);
    }
    // dept and category are held in TextColumn holders sized by their column's stored_bytes, and
    // the policy lookups below compare those held texts.
    dept.assign(ledger_field(record, kDept));
    category.assign(ledger_field(record, kCategory));
    // A category with no exact rule is always reported. A suggestion is added only when folding
    // blanks and case gives a rule's name exactly, as "me al" would for a rule named "MEAL".
    if (!has_rule(category.c_str())) {
      const char* meant = near_category(category.c_str());
      no_rule_finding(record, kCategory, category.c_str(),
                      (meant != nullptr ? std::string(" (did you mean ") + meant + "?)" : "") +
                          " has no ceiling in the policy: only the minimum rate (" +
                          format_cents(policy.min_rate_cents) + ") applies to its rows");
      no_rule = true;
    }
    // A department is reported only when it differs from a known code by blanks or case alone; an
    // exact code or a wholly unknown one gives no finding here.
    if (const char* meant = near_dept(dept.c_str())) {
      no_rule_finding(record, kDept, dept.c_str(),
                      std::string(" is not a department code (did you mean ") + meant +
                          "?): its rows are counted as a department of their own" +
                          (std::strcmp(meant, kTravelAllowanceDept) == 0
                               ? " and get no travel allowance"
                               : ""));
      no_rule = true;
    }
    // A row counts once toward no_rule_rows, even when both its category and its department are
    // reported.
    if (no_rule) ++report.no_rule_rows;
  }

  // Whether column c of the record would be cut; its whole text in `whole`.
  bool text_of(const CsvRecord& record, uint32_t c) {
    const CsvField field = ledger_field(record, c);
    const uint32_t keep = kLedgerColumns[c].stored_bytes;
    // The raw length is compared first to skip the unescape. Otherwise whole gets field.len + 1
    // bytes and is shrunk to the length csv_unescape_field returns, and that length decides.
    if (field.len <= keep) return false;  // unescaping never lengthens a field
    whole.resize(field.len + 1);
    const uint32_t n = csv_unescape_field(&field, whole.data(), field.len + 1);
    whole.resize(n);
    return n > keep;
  }

  void cut(const CsvRecord& record, uint32_t c) {
    ++report.cut_texts;
    // keep can fall below stored_bytes when a UTF-8 character straddles the limit. The message
    // shows the kept prefix, while the fix names the full stored_bytes.
    const uint32_t keep = utf8_safe_cut(whole.data(), static_cast<uint32_t>(whole.size()),
                                        kLedgerColumns[c].stored_bytes);
    Finding f = make_finding(Severity::kWarning, "TEXT_CUT", record.line_number, "");
    f.row = record.row_number;
    f.column = kLedgerColumns[c].name;
    f.text = whole.substr(0, kRawTextBytes);
    f.message = "row " + std::to_string(record.row_number) + ": the " + f.column + " text is " +
                std::to_string(whole.size()) + " bytes long; the database keeps " +
                std::to_string(keep) + ": " + quoted(whole.substr(0, keep));
    f.fix = "shorten it to " + std::to_string(kLedgerColumns[c].stored_bytes) + " bytes";
    listing.add(report, std::move(f));
  }

  static bool has_rule(const char* category) {
    for (const CategoryRule& r : kCategoryRules) {
      if (std::strcmp(category, r.category) == 0) return true;
    }
    return false;
  }

  // A text without blanks, in upper case.
  static std::string folded(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p == ' ' || *p == '\t') continue;
      out += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
    return out;
  }

  // The category that `category` misses only by blanks or letter case.
  static const char* near_category(const char* category) {
    const std::string norm = folded(category);
    for (const CategoryRule& r : kCategoryRules) {
      if (norm == r.category) return r.category;
    }
    return nullptr;
  }

  // The department code that `dept` misses only by blanks or letter case.
  static const char* near_dept(const char* dept) {
    const std::string norm = folded(dept);
    // The candidates are the names csv_dept_name gives for indices 0 to 7. A name equal to dept
    // exactly gives nullptr, so only near misses are reported.
    for (uint32_t i = 0; i < 8; ++i) {
      const char* code = csv_dept_name(i);
      if (norm == code) return std::strcmp(dept, code) == 0 ? nullptr : code;
    }
    return nullptr;
  }

  void no_rule_finding(const CsvRecord& record, uint32_t c, const std::string& text,
                       const std::string& why) {
    // Each column and text pair gets one finding. The map key joins the column number and text
    // with a 0x1F byte and maps to the finding's index in report.findings. Those indices stay
    // valid because findings are only appended until check_ledger sorts them.
    const std::string key = std::to_string(c) + '\x1f' + text;
    auto it = groups.find(key);
    if (it == groups.end()) {
      Finding f = make_finding(Severity::kWarning, "NO_RULE", record.line_number,
                               "the " + std::string(kLedgerColumns[c].name) + " " + quoted(text) + why);
      f.column = kLedgerColumns[c].name;
      f.text = text;
      // count starts at zero so that add_line below counts the first row as well.
      f.count = 0;
      it = groups.emplace(key, report.findings.size()).first;
      report.findings.push_back(std::move(f));
    }
    add_line(report.findings[it->second], record.line_number);
  }

  const AuditEngine& policy;
  LedgerReport& report;
  RowListing& listing;
  TextColumn<stored_bytes(kDept)> dept;
  TextColumn<stored_bytes(kCategory)> category;
  std::string whole;
  std::map<std::string, size_t> groups;
};

void check_rows_stored(LedgerReport& r) {
  const LedgerAccount& a = r.account;
  // A negative amount refuses the ledger already, with its own words.
  if (a.stored > 0 || r.negative_rows > 0) return;
  if (a.rows_read == 0) {
    r.findings.push_back(make_finding(
        Severity::kRefusal, "NO_ROWS", 1,
        "the ledger holds a header and no rows",
        "export the ledger again with its rows; an empty ledger would replace the stored audit "
        "with nothing"));
    return;
  }
  r.findings.push_back(make_finding(
      Severity::kRefusal, "NOTHING_STORED", 1,
      "none of its " + plural(a.rows_read, "row") + " would be stored (" +
          std::to_string(a.bad_cols) + " with a wrong column count, " +
          std::to_string(a.dropped) + " with an empty or malformed amount)",
      "check the separator, the header and the amount column"));
}

// Findings sort by the severity enum's numeric value.
int weight(Severity s) { return static_cast<int>(s); }

}  // namespace

std::string parse_column_names(std::string_view text, LedgerCheckOptions& options) {
  // Pairs are separated by commas, and an empty piece, a missing '=' or an empty name is an error.
  // A later pair for the same column overwrites an earlier one; "amount=Total,note=Memo" sets
  // those two names.
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view pair = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq + 1 == pair.size()) {
      return "\"" + std::string(pair) + "\" is not COLUMN=NAME";
    }
    const std::string_view column = pair.substr(0, eq);
    uint32_t c = 0;
    while (c < kLedgerColumnCount && column != kLedgerColumns[c].name) ++c;
    if (c == kLedgerColumnCount) {
      return "\"" + std::string(column) + "\" is not a ledger column (entry_id, emp_code, dept, "
             "category, period, amount, note)";
    }
    options.names[c] = std::string(pair.substr(eq + 1));
  }
  return "";
}

std::string parse_check_options(std::string_view text, LedgerCheckOptions& options) {
  // Options come one per line: CRLF ends are accepted, blank lines are skipped, and the first bad
  // line ends parsing with its error.
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line == "positional") {
      options.positional = true;
    } else if (line.rfind("columns=", 0) == 0) {
      const std::string error = parse_column_names(line.substr(8), options);
      if (!error.empty()) return error;
    } else {
      return "unknown ledger check option \"" + std::string(line) + "\"";
    }
  }
  return "";
}

bool LedgerReport::refused() const { return count(Severity::kRefusal) > 0; }

size_t LedgerReport::count(Severity s) const {
  return static_cast<size_t>(std::count_if(findings.begin(), findings.end(),
                                           [s](const Finding& f) { return f.severity == s; }));
}

LedgerReport check_ledger(const uint8_t* data, uint32_t len, const AuditEngine& policy,
                          const LedgerCheckOptions& options) {
  LedgerReport report;
  // Null data is treated as an empty file, which check_ledger_bytes refuses as EMPTY_LEDGER.
  if (data == nullptr) len = 0;
  // source starts as the identity, column c read from field c.
  for (uint32_t c = 0; c < kLedgerColumnCount; ++c) report.source[c] = static_cast<int32_t>(c);
  if (check_ledger_bytes(data, len, report)) {
    CsvCursor cursor;
    std::memset(&cursor, 0, sizeof cursor);
    if (csv_cursor_init(&cursor, data, len) != 0) {
      Finding f = make_finding(Severity::kRefusal, "UNCLOSED_QUOTE", 1,
                               "the header opens a quoted section that is never closed",
                               "close the quote in the header");
      f.last_line = report.lines;
      f.text = std::string(reinterpret_cast<const char*>(data), std::min(len, kRawTextBytes));
      report.findings.push_back(std::move(f));
    } else {
      match_columns(data, len, options, report);
      RowListing listing;
      StructurePass(data, len, report, listing).run();
      // The recount and RowPass read import_bytes, the bytes as the import will read them.
      // StructurePass above used the file as written, so its texts match what the user wrote.
      const std::string_view bytes = import_bytes(report, data, len);
      report.account = account_ledger(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<uint32_t>(bytes.size()));
      // The recount runs even when no column matched; the row checks run only when some did.
      if (report.match != ColumnMatch::kUnmatched) {
        RowPass(policy, report, listing).run(bytes);
        check_rows_stored(report);
      }
      listing.finish(report);
    }
  }
  // stable_sort keeps insertion order among findings with equal severity and line, so a row's
  // findings stay in the order the passes added them.
  std::stable_sort(report.findings.begin(), report.findings.end(),
                   [](const Finding& a, const Finding& b) {
                     if (a.severity != b.severity) return weight(a.severity) < weight(b.severity);
                     return a.line < b.line;
                   });
  return report;
}

}  // namespace ledgrove
