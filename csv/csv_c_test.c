/* Checks that <ledgrove/csv.h> compiles as strict C99 and that its
 * functions link and behave when called from C. */
#define C_CHECK_NAME "csv_c_test"

#include <ledgrove/csv.h>

#include <stdio.h>
#include <string.h>

#include "c_check.h"

static void test_scanner(void) {
  /* A two-column header, then a record whose second field is quoted with doubled quotes and a
     comma, then a last record with no line end. */
  static const char kCsv[] = "id,name\r\n7,\"a \"\"b\"\", c\"\r\n8,x";
  CsvCursor cursor;
  CsvRecord record;
  char text[16];

  memset(&record, 0, sizeof record);
  check(csv_cursor_init(&cursor, bytes(kCsv), (uint32_t)strlen(kCsv)) == 0,
        "init");
  /* init consumes the header line, leaving two columns and line set to 2. */
  check(cursor.header_cols == 2 && cursor.line == 2, "header columns and line");

  check(csv_cursor_next(&cursor, &record) == 1, "first record");
  check(record.row_number == 1 && record.line_number == 2,
        "first record numbers");
  check(record.col_count == 2 && record.quoted_comma == 1,
        "first record shape");
  /* The raw slice is 12 bytes, counting both enclosing quotes and the doubled inner ones;
     unescaped, it is 8 bytes. */
  check(record.fields[1].quoted == 1 && record.fields[1].len == 12,
        "quoted slice");
  check(csv_unescape_field(&record.fields[1], text, sizeof text) == 8 &&
            strcmp(text, "a \"b\", c") == 0,
        "unescape quoted field");
  /* A 4-byte buffer fits only 3 bytes before the terminator, and the return value is the count
     written rather than the full 8. */
  check(csv_unescape_field(&record.fields[1], text, 4) == 3 &&
            strcmp(text, "a \"") == 0,
        "unescape truncates");

  check(csv_cursor_next(&cursor, &record) == 1,
        "last record without line feed");
  check(record.row_number == 2 && record.fields[1].len == 1,
        "last record slice");
  /* 0 means no more records, and calling again at the end must give 0 again. */
  check(csv_cursor_next(&cursor, &record) == 0, "end of buffer");
  check(csv_cursor_next(&cursor, &record) == 0, "stays at end");
  check(csv_cursor_init(NULL, bytes(kCsv), 1) == 1, "null cursor");
}

static void test_unclosed_quote(void) {
  static const char kCsv[] = "h\n\"open";
  CsvCursor cursor;
  CsvRecord record;

  check(csv_cursor_init(&cursor, bytes(kCsv), (uint32_t)strlen(kCsv)) == 0,
        "init");
  /* An unclosed quote yields -1 while still filling the record, and the cursor then reports the
     end. */
  check(csv_cursor_next(&cursor, &record) == -1, "unclosed quote gives -1");
  check(record.unclosed_quote == 1 && record.col_count == 1,
        "unclosed quote record");
  check(csv_cursor_next(&cursor, &record) == 0, "then 0");
}

static void test_amounts(void) {
  int64_t cents = 99;

  check(csv_parse_cents(bytes("12.34"), 5, &cents) == CSV_CENTS_OK &&
            cents == 1234,
        "12.34");
  /* The length 22 includes the enclosing double quotes, so quoted amounts are accepted;
     92233720368547758.07 is exactly INT64_MAX cents. */
  check(csv_parse_cents(bytes("\"92233720368547758.07\""), 22, &cents) ==
                CSV_CENTS_OK &&
            cents == INT64_MAX,
        "largest amount");
  /* One cent more overflows, and the output is set to 0. */
  check(csv_parse_cents(bytes("92233720368547758.08"), 20, &cents) ==
                CSV_CENTS_TOO_LARGE &&
            cents == 0,
        "too large");
  /* The unsigned parser rejects a sign that the signed one accepts; -1 is read in whole units,
     giving -100 cents. */
  check(csv_parse_cents(bytes("-1"), 2, &cents) == CSV_CENTS_NEGATIVE,
        "negative");
  check(csv_parse_signed_cents(bytes("-1"), 2, &cents) == CSV_CENTS_OK &&
            cents == -100,
        "signed negative");
  check(csv_parse_cents(bytes("  "), 2, &cents) == CSV_CENTS_EMPTY, "empty");
  check(csv_parse_cents(bytes("1.234"), 5, &cents) == CSV_CENTS_TOO_PRECISE,
        "too precise");
  cents = 99;
  check(csv_parse_cents(NULL, 0, &cents) == CSV_CENTS_MALFORMED && cents == 99,
        "null text");
}

static void test_departments(void) {
  /* Quoted HR is matched, but lower-case hr gives 8, the same result as a null department. */
  check(csv_match_dept(bytes("\"HR\""), 4) == 2, "quoted HR");
  check(csv_match_dept(bytes("hr"), 2) == 8, "lower case");
  check(csv_match_dept(NULL, 0) == 8, "null department");
  check(strcmp(csv_dept_name(6), "PEOPLE") == 0, "name 6");
  check(strcmp(csv_dept_name(8), "UNKNOWN") == 0, "name 8");
}

int main(void) {
  test_scanner();
  test_unclosed_quote();
  test_amounts();
  test_departments();
  return check_summary();
}
