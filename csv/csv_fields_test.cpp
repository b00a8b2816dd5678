/*
 * Checks the amount parsers and the department lookup against tables of input text and expected
 * results. Every amount row goes through one helper that first fills the output with a sentinel,
 * so each row also checks what the parser leaves there: the parsed cents on success and 0 on every
 * failure. The common table runs against both parsers. Sign handling, null pointers and the length
 * bound have their own tests. Department codes are checked in both directions, from text to index
 * and from index back to name.
 */
#include <ledgrove/csv.h>

#include <stdint.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// The largest cents value, reached by "92233720368547758.07": the whole part times 100, plus 7.
constexpr int64_t kMax = INT64_MAX;
// No row expects this value, so a parser that never writes the output fails the cents check
// instead of passing by chance.
constexpr int64_t kSentinel = 12345;

// Views the text as the unsigned bytes the parsers take, without copying, so the viewed data must
// outlive the call.
const uint8_t* bytes(std::string_view s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

uint32_t size32(std::string_view s) { return static_cast<uint32_t>(s.size()); }

// One table row: the input text, the status the parser must return, and the cents the output must
// hold afterwards.
struct AmountCase {
  std::string_view text;
  int code;
  int64_t cents;  // what the output holds afterwards: 0 on every failure
};

// Rows that both parsers answer alike; the sign rows follow separately.
const AmountCase kCommonAmounts[] = {
    // Accepted forms.
    {"12.34", CSV_CENTS_OK, 1234},
    {"12.3", CSV_CENTS_OK, 1230},
    {"12.", CSV_CENTS_OK, 1200},
    {".5", CSV_CENTS_OK, 50},
    {".05", CSV_CENTS_OK, 5},
    {"0.07", CSV_CENTS_OK, 7},
    {"007", CSV_CENTS_OK, 700},
    {"0", CSV_CENTS_OK, 0},
    {"+7", CSV_CENTS_OK, 700},
    {"  42  ", CSV_CENTS_OK, 4200},
    {"\"42\"", CSV_CENTS_OK, 4200},
    {" \"+1.50\" ", CSV_CENTS_OK, 150},
    // Exact bounds.
    {"92233720368547758.07", CSV_CENTS_OK, kMax},
    {"092233720368547758.07", CSV_CENTS_OK, kMax},
    {"92233720368547758.7", CSV_CENTS_TOO_LARGE, 0},
    {"92233720368547758.08", CSV_CENTS_TOO_LARGE, 0},
    {"92233720368547758", CSV_CENTS_OK, kMax - 7},
    {"92233720368547759", CSV_CENTS_TOO_LARGE, 0},
    {"922337203685477580", CSV_CENTS_TOO_LARGE, 0},
    {"9223372036854775807", CSV_CENTS_TOO_LARGE, 0},
    {"9223372036854775808", CSV_CENTS_TOO_LARGE, 0},
    {"18446744073709551615", CSV_CENTS_TOO_LARGE, 0},
    {"100000000000000000000", CSV_CENTS_TOO_LARGE, 0},
    {"99999999999999999999999999x", CSV_CENTS_TOO_LARGE, 0},
    // Empty.
    {"", CSV_CENTS_EMPTY, 0},
    {"    ", CSV_CENTS_EMPTY, 0},
    {"\"\"", CSV_CENTS_EMPTY, 0},
    {"  \"\"  ", CSV_CENTS_EMPTY, 0},
    // Malformed.
    {"\" 42\"", CSV_CENTS_MALFORMED, 0},
    {"\"42", CSV_CENTS_MALFORMED, 0},
    {"\"", CSV_CENTS_MALFORMED, 0},
    {"\"\"42\"\"", CSV_CENTS_MALFORMED, 0},
    {"+", CSV_CENTS_MALFORMED, 0},
    {"++1", CSV_CENTS_MALFORMED, 0},
    {"+-1", CSV_CENTS_MALFORMED, 0},
    {".", CSV_CENTS_MALFORMED, 0},
    {"+.", CSV_CENTS_MALFORMED, 0},
    {"1.2x", CSV_CENTS_MALFORMED, 0},
    {"1.23x", CSV_CENTS_MALFORMED, 0},
    {"1.x", CSV_CENTS_MALFORMED, 0},
    {"1..5", CSV_CENTS_MALFORMED, 0},
    {"1.2.3", CSV_CENTS_MALFORMED, 0},
    {"1.23.", CSV_CENTS_MALFORMED, 0},
    {"1,50", CSV_CENTS_MALFORMED, 0},
    {"1e5", CSV_CENTS_MALFORMED, 0},
    {"abc", CSV_CENTS_MALFORMED, 0},
    {"1 000", CSV_CENTS_MALFORMED, 0},
    {"$5", CSV_CENTS_MALFORMED, 0},
    {"\t5", CSV_CENTS_MALFORMED, 0},
    {"5\n", CSV_CENTS_MALFORMED, 0},
    {"5-", CSV_CENTS_MALFORMED, 0},
    {"\"4\"2\"", CSV_CENTS_MALFORMED, 0},
    {std::string_view("1\0", 2), CSV_CENTS_MALFORMED, 0},
    // Too precise: only the third decimal decides.
    {"1.234", CSV_CENTS_TOO_PRECISE, 0},
    {"1.2345", CSV_CENTS_TOO_PRECISE, 0},
    {"1.234x", CSV_CENTS_TOO_PRECISE, 0},
    {"1.000", CSV_CENTS_TOO_PRECISE, 0},
    {"99999999999999999999.999", CSV_CENTS_TOO_LARGE, 0},
    {"92233720368547759.999", CSV_CENTS_TOO_PRECISE, 0},
};

using Parser = int (*)(const uint8_t*, uint32_t, int64_t*);

// Starts from the sentinel, so the cents check also catches an output the parser never touched.
// The parser name and the quoted text tag each failure, so the failing row can be found.
void expect_amount(Parser parse, const char* parser_name, const AmountCase& c) {
  int64_t out = kSentinel;
  EXPECT_EQ(parse(bytes(c.text), size32(c.text), &out), c.code)
      << parser_name << " \"" << c.text << "\"";
  EXPECT_EQ(out, c.cents) << parser_name << " \"" << c.text << "\"";
}

// Every common row must give the same status and cents from both parsers, because a text without a
// minus sign takes the same path through each.
TEST(CsvParseCents, CommonTable) {
  for (const AmountCase& c : kCommonAmounts) {
    expect_amount(csv_parse_cents, "csv_parse_cents", c);
    expect_amount(csv_parse_signed_cents, "csv_parse_signed_cents", c);
  }
}

// The unsigned parser checks for a minus sign before reading any digit. So "-", "-abc" and
// "-\"5\"" all give CSV_CENTS_NEGATIVE, and the quotes in the last case are not stripped because
// they do not enclose the whole trimmed text.
TEST(CsvParseCents, MinusSignIsRefused) {
  const AmountCase cases[] = {
      {"-", CSV_CENTS_NEGATIVE, 0},        {"-1", CSV_CENTS_NEGATIVE, 0},
      {"  -0.01 ", CSV_CENTS_NEGATIVE, 0}, {"\"-5\"", CSV_CENTS_NEGATIVE, 0},
      {"-abc", CSV_CENTS_NEGATIVE, 0},     {"-\"5\"", CSV_CENTS_NEGATIVE, 0},
  };
  for (const AmountCase& c : cases)
    expect_amount(csv_parse_cents, "unsigned", c);
}

// The magnitude is parsed and bounded by kMax before the sign is applied. So
// "-92233720368547758.07" gives -kMax, and ".08" is refused as too large rather than reaching
// INT64_MIN. Only one sign is taken, and nothing may stand between it and the digits.
TEST(CsvParseSignedCents, SignTable) {
  const AmountCase cases[] = {
      {"-1", CSV_CENTS_OK, -100},
      {"-0.01", CSV_CENTS_OK, -1},
      {"-0", CSV_CENTS_OK, 0},
      {"\"-12.5\"", CSV_CENTS_OK, -1250},
      {"-92233720368547758.07", CSV_CENTS_OK, -kMax},
      {"-92233720368547758.08", CSV_CENTS_TOO_LARGE, 0},
      {"-", CSV_CENTS_MALFORMED, 0},
      {"--1", CSV_CENTS_MALFORMED, 0},
      {"-+1", CSV_CENTS_MALFORMED, 0},
      {"- 1", CSV_CENTS_MALFORMED, 0},
      {"-\"5\"", CSV_CENTS_MALFORMED, 0},
      {"-1.234", CSV_CENTS_TOO_PRECISE, 0},
  };
  for (const AmountCase& c : cases) {
    expect_amount(csv_parse_signed_cents, "signed", c);
  }
}

// A null text or null output is rejected before the output is cleared, so the sentinel survives.
// The null-output call can only check the status.
TEST(CsvParseCents, NullPointersWriteNothing) {
  for (Parser parse : {csv_parse_cents, csv_parse_signed_cents}) {
    int64_t out = kSentinel;
    EXPECT_EQ(parse(nullptr, 3, &out), CSV_CENTS_MALFORMED);
    EXPECT_EQ(out, kSentinel);
    EXPECT_EQ(parse(bytes("12"), 2, nullptr), CSV_CENTS_MALFORMED);
  }
}

// The length bounds what is read: "12.345" with length 4 is "12.3", which is 1230 cents rather
// than too precise, and "-7x" with length 2 is "-7", which is -700.
TEST(CsvParseCents, ReadsOnlyTheGivenLength) {
  int64_t out = 0;
  EXPECT_EQ(csv_parse_cents(bytes("12.345"), 4, &out), CSV_CENTS_OK);
  EXPECT_EQ(out, 1230);
  EXPECT_EQ(csv_parse_signed_cents(bytes("-7x"), 2, &out), CSV_CENTS_OK);
  EXPECT_EQ(out, -700);
}

struct DeptCase {
  std::string_view text;
  int index;
};

// Codes match only exactly and case-sensitively. Blanks, lowercase, extra or missing letters and a
// trailing zero byte all give 8, the unknown index. "UNKNOWN" gives 8 as well, because it is not a
// code. Only one pair of enclosing quotes is stripped, so "\"\"HR\"\"" stays unknown.
TEST(CsvMatchDept, MatchTable) {
  const DeptCase cases[] = {
      {"ENG", 0},        {"FIN", 1},   {"HR", 2},
      {"IT", 3},         {"LEGAL", 4}, {"OPS", 5},
      {"PEOPLE", 6},     {"RND", 7},   {"\"HR\"", 2},
      {"\"PEOPLE\"", 6}, {"hr", 8},    {" HR", 8},
      {"HR ", 8},        {"HRX", 8},   {"", 8},
      {"\"\"", 8},       {"\"HR", 8},  {"\"\"HR\"\"", 8},
      {"UNKNOWN", 8},    {"ENGX", 8},  {"H", 8},
      {"LEGALS", 8},     {"PEOPL", 8}, {std::string_view("HR\0", 3), 8},
  };
  for (const DeptCase& c : cases) {
    EXPECT_EQ(csv_match_dept(bytes(c.text), size32(c.text)), c.index) << c.text;
  }
  // A null text gives the unknown index rather than an error.
  EXPECT_EQ(csv_match_dept(nullptr, 2), 8);
  EXPECT_EQ(csv_match_dept(bytes("HRXX"), 2), 2);  // only len bytes count
}

// Each of the eight names maps back to its own index. Any index from 8 upward, UINT32_MAX
// included, is clamped to "UNKNOWN".
TEST(CsvDeptName, NamesRoundTripAndUnknown) {
  for (uint32_t i = 0; i < 8; ++i) {
    const std::string name = csv_dept_name(i);
    EXPECT_EQ(csv_match_dept(bytes(name), size32(name)), static_cast<int>(i));
  }
  EXPECT_STREQ(csv_dept_name(0), "ENG");
  EXPECT_STREQ(csv_dept_name(7), "RND");
  for (uint32_t i : {8u, 9u, 100u, UINT32_MAX}) {
    EXPECT_STREQ(csv_dept_name(i), "UNKNOWN") << i;
  }
}

}  // namespace
