/*
 * Lints policy text line by line. It warns about keys that are not policy keys and about values of
 * member keys that are not whole numbers. An unknown key is diagnosed by stripping a leading
 * byte-order mark and surrounding blanks, then upper-casing it; if that gives a known key, the
 * message names it with the causes found.
 */
#include "cli/policy_lint.h"

#include <cctype>
#include <cstring>

#include "cli/text_table.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {
namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

const PolicyKey* find_key(const std::string& key) {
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

KeyDiagnosis diagnose_key(std::string key) {
  KeyDiagnosis d;
  // rfind at position 0 is a prefix test, so only a mark at the very start is removed.
  if (key.rfind(kByteOrderMark, 0) == 0) {
    key.erase(0, std::strlen(kByteOrderMark));
    d.causes.push_back("byte-order mark");
  }
  // Only spaces and tabs count, as in is_blank; for example " key\t" becomes "key".
  size_t first = 0, last = key.size();
  while (first < last && is_blank(key[first])) ++first;
  while (last > first && is_blank(key[last - 1])) --last;
  if (first != 0 || last != key.size()) {
    key = key.substr(first, last - first);
    d.causes.push_back("stray blank");
  }
  std::string upper = key;
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != key) d.causes.push_back("wrong case");
  // When no cause was found, upper equals the key that find_key already rejected, so meant stays
  // empty.
  if (find_key(upper) != nullptr) d.meant = upper;
  return d;
}

std::string unknown_key_message(const std::string& key) {
  const KeyDiagnosis d = diagnose_key(key);
  std::string message = "\"" + printable(key) + "\" is not a policy key";
  // Causes are listed only with a suggestion; a key that resembles none gets the bare message.
  if (!d.meant.empty()) {
    message += " (";
    for (size_t i = 0; i < d.causes.size(); ++i)
      message += (i > 0 ? ", " : "") + std::string(d.causes[i]);
    message += "; did you mean " + d.meant + "?)";
  }
  return message + "; line ignored";
}

// strtoll reads leading white space, a sign and digits and ignores the
// rest; anything it ignores is probably a mistake ("2500.00", "25,000").
bool is_whole_number(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  const size_t digits = i;
  while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
  // Requires at least one digit and nothing after the digits. For example, " -12" passes, while
  // "+", "" and "2500.00" (stopped at '.') fail.
  return i > digits && i == value.size();
}

void lint_line(const std::string& line, uint32_t number, std::vector<PolicyWarning>& out) {
  // A line is a comment only when '#' is its first byte. The key is everything before the first
  // '=' with no trimming, so blanks around it make it unknown.
  if (line.empty() || line[0] == '#') return;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string key = line.substr(0, eq);
  const std::string value = line.substr(eq + 1);
  const PolicyKey* k = find_key(key);
  if (k == nullptr) {
    out.push_back({number, unknown_key_message(key)});
  } else if (k->member != nullptr && !is_whole_number(value)) {
    out.push_back({number, key + " value \"" + printable(value) +
                               "\" is not a whole number of cents; only its leading digits count"});
  }
}

}  // namespace

std::vector<PolicyWarning> lint_policy_text(const std::string& text) {
  std::vector<PolicyWarning> warnings;
  size_t pos = 0;
  uint32_t number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // Dropping a trailing '\r' makes CRLF files lint like LF ones; a final newline ends the loop
    // with no extra empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Numbers start at 1 and count every line, comments and blanks included, so warnings match the
    // file's lines.
    lint_line(line, ++number, warnings);
    pos = end + 1;
  }
  return warnings;
}

}  // namespace ledgrove::cli
