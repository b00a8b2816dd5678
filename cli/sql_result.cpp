/*
 * Parses the engine's SQL result JSON with a hand-written cursor that accepts only the exact shape
 * {"columns":[...],"rows":[[...],...]}, with no blanks between tokens. Reader keeps a position
 * into the borrowed text. At the first mismatch it throws CliError kExitInternal naming that
 * offset. parse_sql_result drives it in a fixed order, columns then rows, and sql_integer converts
 * a number cell afterwards.
 */
#include "cli/sql_result.h"

#include <cerrno>
#include <cstdlib>

#include "cli/exit_status.h"

namespace ledgrove::cli {
namespace {

// A cursor over the JSON text with the few productions the engine uses.
class Reader {
 public:
  explicit Reader(const std::string& json) : text(json) {}

  // pos advances only past matched characters, so the offset in a failure points at the first
  // mismatch.
  void expect(const char* literal) {
    for (const char* p = literal; *p != '\0'; ++p, ++pos) {
      if (pos >= text.size() || text[pos] != *p) fail();
    }
  }
  bool accept(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool at_end() const { return pos == text.size(); }

  std::string string_value();
  SqlValue value();

  [[noreturn]] void fail() const {
    throw CliError(kExitInternal, "unexpected SQL result text at offset " + std::to_string(pos));
  }

 private:
  void append_utf8(std::string& out, unsigned code);
  unsigned hex4();

  const std::string& text;
  size_t pos = 0;
};

unsigned Reader::hex4() {
  if (pos + 4 > text.size()) fail();
  unsigned code = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text[pos++];
    code <<= 4;
    if (c >= '0' && c <= '9') {
      code |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      code |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      code |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      fail();
    }
  }
  return code;
}

void Reader::append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Reader::string_value() {
  expect("\"");
  std::string out;
  for (;;) {
    if (pos >= text.size()) fail();
    const char c = text[pos++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= text.size()) fail();
    switch (text[pos++]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': append_utf8(out, hex4()); break;
      default: fail();
    }
  }
}

SqlValue Reader::value() {
  SqlValue v;
  if (pos < text.size() && text[pos] == '"') {
    v.kind = SqlValue::kText;
    v.text = string_value();
    return v;
  }
  // A bare token: null, or a number as the engine wrote it.
  const size_t end = text.find_first_of(",]", pos);
  // npos means the text ends inside the token, and end == pos means an empty token such as the
  // second value in [1,,2].
  if (end == std::string::npos || end == pos) fail();
  v.text = text.substr(pos, end - pos);
  v.kind = v.text == "null" ? SqlValue::kNull : SqlValue::kNumber;
  pos = end;
  return v;
}

}  // namespace

SqlResult parse_sql_result(const std::string& json) {
  SqlResult result;
  Reader in(json);
  in.expect("{\"columns\":[");
  if (!in.accept(']')) {
    do result.columns.push_back(in.string_value());
    while (in.accept(','));
    in.expect("]");
  }
  in.expect(",\"rows\":[");
  if (!in.accept(']')) {
    do {
      in.expect("[");
      std::vector<SqlValue> row;
      if (!in.accept(']')) {
        do row.push_back(in.value());
        while (in.accept(','));
        in.expect("]");
      }
      // Each row must hold exactly as many values as there are columns, so a result with no
      // columns allows only empty rows.
      if (row.size() != result.columns.size()) in.fail();
      result.rows.push_back(std::move(row));
    } while (in.accept(','));
    in.expect("]");
  }
  in.expect("}");
  // Any text after the closing brace, even a newline, is rejected.
  if (!in.at_end()) in.fail();
  return result;
}

int64_t sql_integer(const SqlValue& value) {
  if (value.kind == SqlValue::kNull) return 0;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(value.text.c_str(), &end, 10);
  // Rejects text cells, empty text, anything strtoll leaves unread such as "1.5" or "inf", and
  // values outside long long, which strtoll reports through errno.
  if (value.kind != SqlValue::kNumber || value.text.empty() || *end != '\0' || errno != 0) {
    throw CliError(kExitInternal,
                   "expected an integer in the SQL result, got '" + value.text + "'");
  }
  return n;
}

}  // namespace ledgrove::cli
