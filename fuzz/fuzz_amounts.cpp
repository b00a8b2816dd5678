// The amount parsers and department matching against a small independent
// reference that computes in 128-bit integers, where no overflow can hide.
// A printed amount must parse back to itself.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <ledgrove/csv.h>

#include "fuzz/fuzz_check.h"

namespace {

__extension__ typedef __int128 Wide;
constexpr Wide kMax = INT64_MAX;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Digits, one point and at most two decimals, read left to right; the
// first problem met decides the result.
int reference_unsigned(const uint8_t* t, uint32_t b, uint32_t e, Wide* out) {
  Wide whole = 0;
  uint32_t i = b;
  for (; i < e && t[i] != '.'; ++i) {
    if (!is_digit(t[i])) return CSV_CENTS_MALFORMED;
    whole = whole * 10 + (t[i] - '0');
    if (whole > kMax) return CSV_CENTS_TOO_LARGE;
  }
  const bool has_whole = i > b;
  Wide decimals = 0;
  if (i == e) {
    if (!has_whole) return CSV_CENTS_MALFORMED;
  } else {
    const uint32_t after = e - i - 1;
    const uint8_t* d = t + i + 1;
    if (after == 0 && !has_whole) return CSV_CENTS_MALFORMED;
    if (after >= 1 && !is_digit(d[0])) return CSV_CENTS_MALFORMED;
    if (after >= 2 && !is_digit(d[1])) return CSV_CENTS_MALFORMED;
    if (after >= 3) return is_digit(d[2]) ? CSV_CENTS_TOO_PRECISE : CSV_CENTS_MALFORMED;
    if (after >= 1) decimals = (d[0] - '0') * 10;
    if (after == 2) decimals += d[1] - '0';
  }
  const Wide cents = whole * 100 + decimals;
  if (cents > kMax) return CSV_CENTS_TOO_LARGE;
  *out = cents;
  return CSV_CENTS_OK;
}

int reference_parse(const uint8_t* t, uint32_t len, bool allow_sign, Wide* out) {
  *out = 0;
  uint32_t b = 0, e = len;
  while (b < e && t[b] == ' ') ++b;
  while (e > b && t[e - 1] == ' ') --e;
  if (e - b >= 2 && t[b] == '"' && t[e - 1] == '"') {
    ++b;
    --e;
  }
  if (b == e) return CSV_CENTS_EMPTY;
  bool negative = false;
  if (t[b] == '-' && !allow_sign) return CSV_CENTS_NEGATIVE;
  if (t[b] == '-' || t[b] == '+') {
    negative = t[b] == '-';
    ++b;
    if (b == e) return CSV_CENTS_MALFORMED;
  }
  Wide cents = 0;
  const int rc = reference_unsigned(t, b, e, &cents);
  if (rc == CSV_CENTS_OK) *out = negative ? -cents : cents;
  return rc;
}

const char* const kCodes[8] = {"ENG", "FIN", "HR", "IT", "LEGAL", "OPS", "PEOPLE", "RND"};

int reference_dept(const uint8_t* t, uint32_t len) {
  if (len >= 2 && t[0] == '"' && t[len - 1] == '"') {
    ++t;
    len -= 2;
  }
  for (int i = 0; i < 8; ++i) {
    if (std::strlen(kCodes[i]) == len && std::memcmp(kCodes[i], t, len) == 0) return i;
  }
  return 8;
}

// Both parsers on one text, each against the reference.
void check_parsers(const uint8_t* t, uint32_t len) {
  for (const bool allow_sign : {false, true}) {
    int64_t got = 0x5A5A5A5A5A5A5A5A;
    const int rc = allow_sign ? csv_parse_signed_cents(t, len, &got) : csv_parse_cents(t, len, &got);
    Wide want = 0;
    const int want_rc = reference_parse(t, len, allow_sign, &want);
    FUZZ_CHECK(rc == want_rc);
    FUZZ_CHECK(static_cast<Wide>(got) == want);
  }
}

// An amount printed as units and two decimals parses back to itself.
void check_round_trip(int64_t cents) {
  if (cents == INT64_MIN) return;  // not expressible: the parsers stop at -INT64_MAX
  const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%s%" PRIu64 ".%02u", cents < 0 ? "-" : "",
                              magnitude / 100, static_cast<unsigned>(magnitude % 100));
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int64_t back = 0;
  FUZZ_CHECK(csv_parse_signed_cents(bytes, static_cast<uint32_t>(n), &back) == CSV_CENTS_OK);
  FUZZ_CHECK(back == cents);
  const int rc = csv_parse_cents(bytes, static_cast<uint32_t>(n), &back);
  FUZZ_CHECK(cents < 0 ? rc == CSV_CENTS_NEGATIVE && back == 0 : rc == CSV_CENTS_OK && back == cents);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint32_t len = static_cast<uint32_t>(size);
  check_parsers(data, len);
  // Past a leading byte too, which is often a sign or a quote.
  if (len > 1) check_parsers(data + 1, len - 1);

  FUZZ_CHECK(csv_match_dept(data, len) == reference_dept(data, len));
  FUZZ_CHECK(csv_match_dept(nullptr, len) == 8);

  int64_t untouched = 7;
  FUZZ_CHECK(csv_parse_cents(nullptr, len, &untouched) == CSV_CENTS_MALFORMED && untouched == 7);
  FUZZ_CHECK(csv_parse_signed_cents(data, len, nullptr) == CSV_CENTS_MALFORMED);

  // The first eight bytes as an amount, and the index lookup on them.
  if (len >= 8) {
    int64_t cents;
    std::memcpy(&cents, data, sizeof cents);
    check_round_trip(cents);
    check_round_trip(cents / 1000);
    uint32_t index;
    std::memcpy(&index, data, sizeof index);
    const char* name = csv_dept_name(index);
    FUZZ_CHECK(name != nullptr);
    FUZZ_CHECK(std::strcmp(name, index < 8 ? kCodes[index] : "UNKNOWN") == 0);
  }
  // A parsed amount printed again parses back to itself.
  int64_t parsed = 0;
  if (csv_parse_signed_cents(data, len, &parsed) == CSV_CENTS_OK) check_round_trip(parsed);
  return 0;
}
