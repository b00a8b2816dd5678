/* ledgrove CSV primitives: a quote-aware record scanner over a caller's
 * byte buffer, field unescaping, amount parsing into cents and department
 * code matching.
 *
 * Conventions:
 *  (1) Nothing here allocates, throws, keeps a pointer after it returns or
 *      depends on the locale. All state lives in caller-owned structures.
 *  (2) Byte pointers need not be zero-terminated; lengths are unsigned
 *      32-bit byte counts.
 *  (3) Failures are reported through int results only.
 *
 * The dialect is fixed: comma separators, records end at a line feed (a
 * carriage return directly before it is dropped), a double quote opens and
 * closes a quoted section anywhere in a field, and inside a quoted section
 * two double quotes stand for one. Commas and line feeds inside quotes
 * belong to the field. */
#ifndef LEDGROVE_CSV_H_
#define LEDGROVE_CSV_H_

#include <stddef.h>
#include <stdint.h>

#include <ledgrove/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Scanning state. csv_cursor_init sets every field; pos, line and
 * rows_read only grow. The buffer must outlive the cursor. */
typedef struct CsvCursor { const uint8_t *data; uint32_t len; uint32_t pos; uint32_t line; uint32_t rows_read; uint32_t header_cols; } CsvCursor;

/* One raw field: a slice of the scanned buffer, quotes still in it.
 * quoted is 1 when the slice holds at least one double quote. */
typedef struct CsvField { const uint8_t *ptr; uint32_t len; uint32_t quoted; } CsvField;

/* One record as csv_cursor_next delivers it. Only fields[0] up to
 * fields[min(col_count, 12) - 1] describe this record; later slices are
 * left as an earlier record (or a zero fill) left them. */
typedef struct CsvRecord { uint32_t row_number; uint32_t line_number; uint32_t col_count; uint32_t unclosed_quote; uint32_t multiline; uint32_t quoted_comma; CsvField fields[12]; } CsvRecord;

/* Starts a scan of data[0..len) and reads the header record to learn its
 * column count (header_cols); the header's text is never examined.
 * Returns 0 on success (also for a null or empty buffer, which then yields
 * no records), 1 when cursor is null or the header ends inside quotes. */
LEDGROVE_EXPORT int      csv_cursor_init(CsvCursor *cursor, const uint8_t *data, uint32_t len);

/* Describes the next record in *record.
 * Returns 1 when a record was delivered, 0 when there are no more (or a
 * null argument), -1 when the buffer ended inside a quoted section
 * (record->unclosed_quote is then 1). After 0 or -1 every call gives 0. */
LEDGROVE_EXPORT int      csv_cursor_next(CsvCursor *cursor, CsvRecord *record);

/* Copies one field as plain text into dst (dst_size bytes, terminator
 * included): enclosing quotes removed, doubled quotes made single. Longer
 * text is cut silently. Returns the number of bytes written before the
 * terminator; 0 and nothing written when field or dst is null or dst_size
 * is 0. */
LEDGROVE_EXPORT uint32_t csv_unescape_field(const CsvField *field, char *dst, uint32_t dst_size);

/* Amount result codes of csv_parse_cents and csv_parse_signed_cents. */
#define CSV_CENTS_OK 0           /* parsed; *out_cents holds the amount */
#define CSV_CENTS_EMPTY 1        /* nothing left after trimming blanks and one pair of quotes */
#define CSV_CENTS_NEGATIVE 2     /* leading minus sign (csv_parse_cents only) */
#define CSV_CENTS_MALFORMED 3    /* anything but digits and one decimal point, or null text/output */
#define CSV_CENTS_TOO_PRECISE 4  /* a digit in the third decimal place */
#define CSV_CENTS_TOO_LARGE 5    /* more than 9223372036854775807 cents */

/* Parses a decimal amount in currency units with at most two decimals
 * into cents. Blanks (0x20) around the text and one pair of enclosing
 * double quotes are ignored; a leading plus sign is allowed.
 * Returns a CSV_CENTS_* code; every non-zero result leaves 0 in
 * *out_cents (nothing is written when text or out_cents is null).
 * A leading minus sign gives CSV_CENTS_NEGATIVE. */
LEDGROVE_EXPORT int      csv_parse_cents(const uint8_t *text, uint32_t len, int64_t *out_cents);

/* As csv_parse_cents, but a leading minus sign gives a negative amount
 * (down to -9223372036854775807). Never returns CSV_CENTS_NEGATIVE. */
LEDGROVE_EXPORT int      csv_parse_signed_cents(const uint8_t *text, uint32_t len, int64_t *out_cents);

/* Department index of a code, compared exactly and case-sensitively after
 * dropping one pair of enclosing quotes: 0 "ENG", 1 "FIN", 2 "HR", 3 "IT",
 * 4 "LEGAL", 5 "OPS", 6 "PEOPLE", 7 "RND"; 8 for any other text or null. */
LEDGROVE_EXPORT int      csv_match_dept(const uint8_t *text, uint32_t len);

/* The code of a department index; "UNKNOWN" for 8 and above. Never null;
 * the text is static. */
LEDGROVE_EXPORT const char *csv_dept_name(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif /* LEDGROVE_CSV_H_ */
