// Amount and department fields: decimal currency text into cents, and
// department codes into indexes and back.
//
// Amounts are read digit by digit into a signed 64-bit value. Before every
// step that could leave the range, the value is compared with what the step
// may start from, so no intermediate result ever overflows and the exact
// limit of 9223372036854775807 cents stays reachable.

#include <ledgrove/csv.h>

#include <string.h>

namespace {

constexpr int64_t kMaxCents = 9223372036854775807;
constexpr uint8_t kQuote = '"';
constexpr uint8_t kSpace = ' ';
constexpr uint8_t kPoint = '.';
constexpr uint8_t kMinus = '-';
constexpr uint8_t kPlus = '+';

constexpr uint32_t kUnknownDept = 8;
const char* const kDeptNames[kUnknownDept + 1] = {
    "ENG", "FIN", "HR", "IT", "LEGAL", "OPS", "PEOPLE", "RND", "UNKNOWN"};

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int64_t digit_value(uint8_t c) { return static_cast<int64_t>(c - '0'); }

// Reads the decimals after the point at text[point] into *fraction (cents).
// Gives 0, CSV_CENTS_MALFORMED or CSV_CENTS_TOO_PRECISE; a point with
// nothing after it is only an amount when a whole-part digit came first.
int parse_decimals(const uint8_t* text, uint32_t point, uint32_t end,
                   bool has_whole_digits, int64_t* fraction) {
  const uint32_t count = end - point - 1;
  const uint8_t* d = text + point + 1;
  *fraction = 0;
  if (count == 0) return has_whole_digits ? CSV_CENTS_OK : CSV_CENTS_MALFORMED;
  if (!is_digit(d[0])) return CSV_CENTS_MALFORMED;
  *fraction = digit_value(d[0]) * 10;
  if (count == 1) return CSV_CENTS_OK;
  if (!is_digit(d[1])) return CSV_CENTS_MALFORMED;
  *fraction += digit_value(d[1]);
  if (count == 2) return CSV_CENTS_OK;
  // Only the third decimal decides; anything after it is never read.
  return is_digit(d[2]) ? CSV_CENTS_TOO_PRECISE : CSV_CENTS_MALFORMED;
}

// Parses text[first, end) as digits with at most one decimal point and two
// decimals. Writes *out only when it gives CSV_CENTS_OK; the first problem
// met from the left decides the result.
int parse_unsigned_cents(const uint8_t* text, uint32_t first, uint32_t end,
                         int64_t* out) {
  int64_t whole = 0;
  uint32_t i = first;
  for (; i < end && text[i] != kPoint; ++i) {
    if (!is_digit(text[i])) return CSV_CENTS_MALFORMED;
    const int64_t d = digit_value(text[i]);
    if (whole > (kMaxCents - d) / 10) return CSV_CENTS_TOO_LARGE;
    whole = whole * 10 + d;
  }
  int64_t fraction = 0;
  if (i == end) {
    if (i == first) return CSV_CENTS_MALFORMED;
  } else {
    const int r = parse_decimals(text, i, end, i != first, &fraction);
    if (r != CSV_CENTS_OK) return r;
  }
  if (whole > (kMaxCents - fraction) / 100) return CSV_CENTS_TOO_LARGE;
  *out = whole * 100 + fraction;
  return CSV_CENTS_OK;
}

// The steps both amount parsers share: checks the pointers, clears the
// output, trims blanks and one pair of enclosing quotes. Leaves the
// remaining text in [*first, *end) and gives CSV_CENTS_OK when some is left.
int prepare_amount(const uint8_t* text, uint32_t len, int64_t* out_cents,
                   uint32_t* first, uint32_t* end) {
  if (text == nullptr || out_cents == nullptr) return CSV_CENTS_MALFORMED;
  *out_cents = 0;
  uint32_t b = 0;
  uint32_t e = len;
  while (b < e && text[b] == kSpace) ++b;
  while (e > b && text[e - 1] == kSpace) --e;
  if (e - b >= 2 && text[b] == kQuote && text[e - 1] == kQuote) {
    ++b;
    --e;
  }
  *first = b;
  *end = e;
  return b == e ? CSV_CENTS_EMPTY : CSV_CENTS_OK;
}

bool matches(const uint8_t* text, const char* code, uint32_t len) {
  return memcmp(text, code, len) == 0;
}

int match_dept_code(const uint8_t* t, uint32_t len) {
  switch (len) {
    case 2:
      if (matches(t, "HR", 2)) return 2;
      if (matches(t, "IT", 2)) return 3;
      break;
    case 3:
      if (matches(t, "ENG", 3)) return 0;
      if (matches(t, "FIN", 3)) return 1;
      if (matches(t, "OPS", 3)) return 5;
      if (matches(t, "RND", 3)) return 7;
      break;
    case 5:
      if (matches(t, "LEGAL", 5)) return 4;
      break;
    case 6:
      if (matches(t, "PEOPLE", 6)) return 6;
      break;
    default:
      break;
  }
  return static_cast<int>(kUnknownDept);
}

}  // namespace

int csv_parse_cents(const uint8_t* text, uint32_t len, int64_t* out_cents) {
  uint32_t first = 0;
  uint32_t end = 0;
  const int r = prepare_amount(text, len, out_cents, &first, &end);
  if (r != CSV_CENTS_OK) return r;
  if (text[first] == kMinus) return CSV_CENTS_NEGATIVE;
  if (text[first] == kPlus && ++first == end) return CSV_CENTS_MALFORMED;
  return parse_unsigned_cents(text, first, end, out_cents);
}

int csv_parse_signed_cents(const uint8_t* text, uint32_t len,
                           int64_t* out_cents) {
  uint32_t first = 0;
  uint32_t end = 0;
  const int r = prepare_amount(text, len, out_cents, &first, &end);
  if (r != CSV_CENTS_OK) return r;
  const uint8_t sign = text[first];
  if ((sign == kMinus || sign == kPlus) && ++first == end) {
    return CSV_CENTS_MALFORMED;
  }
  int64_t cents = 0;
  const int parsed = parse_unsigned_cents(text, first, end, &cents);
  // cents is at most kMaxCents, so its negation always fits.
  if (parsed == CSV_CENTS_OK) *out_cents = sign == kMinus ? -cents : cents;
  return parsed;
}

int csv_match_dept(const uint8_t* text, uint32_t len) {
  if (text == nullptr) return static_cast<int>(kUnknownDept);
  if (len >= 2 && text[0] == kQuote && text[len - 1] == kQuote) {
    ++text;
    len -= 2;
  }
  return match_dept_code(text, len);
}

const char* csv_dept_name(uint32_t index) {
  return kDeptNames[index < kUnknownDept ? index : kUnknownDept];
}
