/*
 * Reports policy lines that load_policy_text would read into something other than what was
 * written, without touching any engine. check_policy_text splits the text as the engine does and
 * hands each numbered line to one PolicyLines. PolicyLines keeps the findings and the first line
 * of each known key for the duplicate check, so one instance serves one text. policy_findings_json
 * then sorts the findings into refusals and warnings.
 */
#include "engine/policy_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/audit_engine.h"
#include "engine/policy_keys.h"
#include "engine/cents_text.h"

namespace ledgrove {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

const PolicyKey* find_key(std::string_view key) {
  for (const PolicyKey& k : kPolicyKeys) {
    if (key == k.name) return &k;
  }
  return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// What is wrong with a key that is not a policy key, as a list of causes
// ("byte-order mark", "stray blank", "wrong case"), and the key it was
// probably meant to be; empty `meant` when it resembles none.
struct KeyDiagnosis {
  std::vector<const char*> causes;
  std::string meant;
};

// Takes the key by copy and strips it in a fixed order, recording each cause: byte-order mark,
// then blanks and tabs at both ends, then ASCII case. For "TRAVEL_MAX_CENTS " the only cause is
// "stray blank" and meant is TRAVEL_MAX_CENTS.
KeyDiagnosis diagnose_key(std::string key) {
  KeyDiagnosis d;
  if (key.rfind(kByteOrderMark, 0) == 0) {
    key.erase(0, std::strlen(kByteOrderMark));
    d.causes.push_back("byte-order mark");
  }
  size_t first = 0, last = key.size();
  while (first < last && is_blank(key[first])) ++first;
  while (last > first && is_blank(key[last - 1])) --last;
  if (first != 0 || last != key.size()) {
    key = key.substr(first, last - first);
    d.causes.push_back("stray blank");
  }
  std::string upper = key;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper != key) d.causes.push_back("wrong case");
  if (find_key(upper) != nullptr) d.meant = upper;
  return d;
}

// The value as written, when it is a whole number: blanks around it, an
// optional sign, digits. Empty when it is not one.
std::string_view whole_number(std::string_view value) {
  size_t first = 0, last = value.size();
  while (first < last && is_blank(value[first])) ++first;
  while (last > first && is_blank(value[last - 1])) --last;
  const std::string_view v = value.substr(first, last - first);
  // A lone sign, or nothing after trimming, leaves i at the end and counts as no number: "+" and
  // "" both give empty.
  size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
  if (i == v.size()) return {};
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return {};
  }
  // Returns the trimmed text, sign included. Trailing blanks pass because strtoll stops before
  // them without changing the value.
  return v;
}

class PolicyLines {
 public:
  void line(std::string_view text, uint32_t number);
  std::vector<Finding> findings;

 private:
  void add(Severity s, const char* code, uint32_t number, std::string_view text,
           std::string message, std::string fix) {
    Finding f = make_finding(s, code, number, std::move(message), std::move(fix));
    f.text = std::string(text.substr(0, kRawTextBytes));
    findings.push_back(std::move(f));
  }
  void unknown_key(const std::string& key, uint32_t number, std::string_view text);
  void numeric_value(const std::string& key, const std::string& value, uint32_t number,
                     std::string_view text);

  std::map<std::string, uint32_t> seen;  // policy key -> first line
};

void PolicyLines::line(std::string_view text, uint32_t number) {
  // As in the engine, only a '#' in the first byte is a comment; an indented '#' line is skipped
  // below only when it has no '='.
  if (text.empty() || text[0] == '#') return;
  if (text.find('\0') != std::string_view::npos) {
    add(Severity::kRefusal, "NOT_TEXT", number, text, "the line holds a NUL byte",
        "save the policy as plain UTF-8 text");
    return;
  }
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos || text[first] == '#') return;  // blank, or a comment
    add(Severity::kRefusal, "NO_EQUALS", number, text,
        "the line has no '=' and is skipped: it sets nothing",
        "write KEY=VALUE, or start a comment line with '#'");
    return;
  }
  // Split at the first '=', as the engine does, so the value may hold more '=':
  // "TRAVEL_MAX_CENTS==5" has the value "=5".
  const std::string key(text.substr(0, eq));
  const std::string value(text.substr(eq + 1));
  const PolicyKey* k = find_key(key);
  if (k == nullptr) {
    unknown_key(key, number, text);
    return;
  }
  // emplace keeps the first line number on a repeat, so the message names both lines. The value is
  // still checked below, so a repeated bad value gives two findings.
  const auto [first_line, inserted] = seen.emplace(key, number);
  if (!inserted) {
    add(Severity::kRefusal, "DUPLICATE_KEY", number, text,
        key + " is given twice (lines " + std::to_string(first_line->second) + " and " +
            std::to_string(number) + "); only the later line would count",
        "keep one line for " + key);
  }
  // POLICY_VERSION has no member and any text is a valid version, so its value is not checked.
  if (k->member != nullptr) numeric_value(key, value, number, text);
}

void PolicyLines::unknown_key(const std::string& key, uint32_t number, std::string_view text) {
  const KeyDiagnosis d = diagnose_key(key);
  std::string message = "\"" + key + "\" is not a policy key";
  // A key that matches no policy key even after cleaning is taken as another program's setting and
  // only warned about.
  if (d.meant.empty()) {
    add(Severity::kWarning, "UNKNOWN_KEY", number, text, message + "; line ignored", "");
    return;
  }
  message += " (";
  for (size_t i = 0; i < d.causes.size(); ++i) message += (i > 0 ? ", " : "") + std::string(d.causes[i]);
  message += "; did you mean " + d.meant + "?): the line would be ignored";
  add(Severity::kRefusal, "NEAR_MISS_KEY", number, text, message,
      "write the key exactly as " + d.meant + ", with no blank before the '='");
}

void PolicyLines::numeric_value(const std::string& key, const std::string& value,
                                uint32_t number, std::string_view text) {
  // Read exactly as set_policy_key reads it, so every message states what the engine would store:
  // "2,600,000" gives 2.
  const long long stored = std::strtoll(value.c_str(), nullptr, 10);
  const std::string would = "; the engine would store " + std::to_string(stored) + " cents (" +
                            format_cents(stored) + ")";
  const std::string_view digits = whole_number(value);
  if (digits.empty()) {
    add(Severity::kRefusal, "NOT_CENTS", number, text,
        key + " value \"" + value + "\" is not a whole number of cents" + would,
        "write the amount in cents, digits only: 2500 for 25.00");
    return;
  }
  // errno is cleared because strtoll sets it only on failure. The parsed value is discarded; only
  // ERANGE on the trimmed digits matters.
  errno = 0;
  std::strtoll(std::string(digits).c_str(), nullptr, 10);
  if (errno == ERANGE) {
    add(Severity::kRefusal, "OUT_OF_RANGE", number, text,
        key + " value \"" + value + "\" is beyond the 64-bit range" + would,
        "write an amount of at most 9223372036854775807 cents");
    return;
  }
  // Reached only for in-range whole numbers, so "-99999999999999999999" reports OUT_OF_RANGE, not
  // this.
  if (digits[0] == '-') {
    add(Severity::kRefusal, "NEGATIVE_VALUE", number, text,
        key + " value \"" + value + "\" is negative" + would,
        "write the limit as a positive number of cents");
  }
}

}  // namespace

std::vector<Finding> check_policy_text(std::string_view text) {
  PolicyLines lines;
  size_t pos = 0;
  // Incremented before each call, so lines count from 1 and comment and blank lines keep their
  // place in the numbering.
  uint32_t number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // Without a final '\n' the last line runs to the end; with one, pos lands on the size and no
    // empty extra line is checked.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.line(line, ++number);
    pos = end + 1;
  }
  return std::move(lines.findings);
}

std::string policy_findings_json(const std::vector<Finding>& findings) {
  std::string refusals, warnings;
  for (const Finding& f : findings) {
    // Every severity other than kRefusal goes to warnings. "refused" is true exactly when some
    // refusal exists, and each list keeps the findings' order.
    std::string& list = f.severity == Severity::kRefusal ? refusals : warnings;
    if (!list.empty()) list += ',';
    append_finding_json(list, f);
  }
  return std::string("{\"refused\":") + (refusals.empty() ? "false" : "true") +
         ",\"refusals\":[" + refusals + "],\"warnings\":[" + warnings + "]}";
}

}  // namespace ledgrove
