/* ledgrove C interface: the expense-audit engine behind an opaque handle.
 *
 * Conventions:
 *  (1) Each engine lives in an AuditHandle, created by audit_create and
 *      released by audit_destroy. A handle is used by one thread at a time,
 *      and the SQLite library underneath is single-threaded: calls into the
 *      library, on one handle or several, must not overlap.
 *  (2) Status functions return 0 or a count on success and a negative
 *      AUDIT_E_* value on failure; pointer functions return NULL on failure.
 *      After a failure the handle's audit_last_error text says why.
 *      Success never clears that text.
 *  (3) A null handle, or a null pointer the function needs, is answered at
 *      once with the function's null value and leaves the last error alone.
 *  (4) Texts returned by the library belong to the handle (or are static);
 *      callers never free them. Each function says how long its text lives.
 *  (5) Amounts are int64_t cents. */
#ifndef LEDGROVE_AUDIT_H_
#define LEDGROVE_AUDIT_H_

#include <stddef.h>
#include <stdint.h>

#include <ledgrove/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Failure values of the status functions. */
#define AUDIT_E_MISSING_INPUT (-1)  /* null handle or argument, null CSV pointer, empty image */
#define AUDIT_E_MALFORMED_CSV (-2)  /* unclosed quote; a sum beyond the 64-bit range */
#define AUDIT_E_POLICY (-3)         /* a negative amount rejected the import */
#define AUDIT_E_SQLITE (-4)         /* SQLite failed; the last error holds its text */
#define AUDIT_E_RESOURCE (-5)       /* a file that cannot be opened, memory for an image */
#define AUDIT_E_OTHER (-99)         /* any other failure, such as memory running out */

typedef struct AuditHandle AuditHandle;

/* Counts and sums of one import; `reserved` is always written as 0. */
typedef struct AuditLoadResult { uint32_t total_rows; uint32_t valid_rows; uint32_t bad_col_rows; uint32_t quoted_comma_rows; uint32_t policy_violations; uint32_t reserved; int64_t sum_cents; int64_t max_cents; } AuditLoadResult;

/* --- handles --------------------------------------------------------------- */

/* Opens an engine on the database file `path` (NULL means an in-memory
 * database) using the SQLite VFS `vfs` (NULL or "" means the default).
 * Returns a new handle, or NULL when the database cannot be opened or
 * configured (no message is kept). Release it with audit_destroy. */
LEDGROVE_EXPORT AuditHandle *audit_create(const char *path, const char *vfs);

/* Closes the handle's database and frees the handle. NULL is a no-op. */
LEDGROVE_EXPORT void         audit_destroy(AuditHandle *h);

/* Number of handles created and not yet destroyed. Safe from any thread. */
LEDGROVE_EXPORT int          audit_active_instances(void);

/* Text of the most recent failure on the handle: "" before the first one,
 * the static "null AuditHandle" for NULL. Valid until the next failure on
 * the handle or audit_destroy. */
LEDGROVE_EXPORT const char  *audit_last_error(AuditHandle *h);

/* Version text of the linked SQLite library. Static; never NULL. */
LEDGROVE_EXPORT const char  *audit_sqlite_version(void);

/* Accepted for compatibility; installs nothing and changes nothing. */
LEDGROVE_EXPORT void         audit_enable_host_log(AuditHandle *h, int enable);

/* --- import ---------------------------------------------------------------- */

/* Imports the CSV ledger data[0..len) in one transaction; a non-zero
 * `replace` first empties the stored audit. Returns 0 and fills *out (when
 * not NULL) on success. On failure returns AUDIT_E_MISSING_INPUT (null
 * handle, or null data with len > 0), AUDIT_E_MALFORMED_CSV,
 * AUDIT_E_POLICY, AUDIT_E_SQLITE or AUDIT_E_OTHER, leaves *out unwritten,
 * and the stored audit is exactly as it was before the call. */
LEDGROVE_EXPORT int          audit_load_csv(AuditHandle *h, const uint8_t *data, uint32_t len, int replace, AuditLoadResult *out);

/* --- policy ---------------------------------------------------------------- */

/* Sets one policy key (exact, case-sensitive match; unknown keys are
 * ignored, numbers are read as strtoll does). Returns 0, or -1 for a NULL
 * argument or a failure. */
LEDGROVE_EXPORT int          audit_set_policy_kv(AuditHandle *h, const char *key, const char *value);

/* Applies policy text of `len` bytes ("KEY=VALUE" lines, '#' comments).
 * Returns the number of assignment lines, -1 for a NULL argument, or
 * AUDIT_E_OTHER when memory runs out. */
LEDGROVE_EXPORT int          audit_load_policy_text(AuditHandle *h, const char *text, uint32_t len);

/* Reads a policy file. Returns the number of assignment lines, -1 for a
 * NULL argument, AUDIT_E_RESOURCE when the file cannot be opened (the last
 * error then reads "fopen failed for <path>: <reason>"), or AUDIT_E_OTHER. */
LEDGROVE_EXPORT int          audit_load_policy_fopen(AuditHandle *h, const char *path);

/* As audit_load_policy_fopen on the local file `path`; `url` only names
 * where the file came from: it must not be NULL, and nothing is fetched. */
LEDGROVE_EXPORT int          audit_load_policy_from_url(AuditHandle *h, const char *url, const char *path);

/* The travel ceiling in cents (without the RND allowance); 0 for NULL. */
LEDGROVE_EXPORT int64_t      audit_get_travel_limit(AuditHandle *h);

/* --- queries and images ----------------------------------------------------- */

/* Replaces the handle's database by an in-memory copy of the SQLite
 * database image data[0..len). Returns 0 on success. On failure returns
 * AUDIT_E_MISSING_INPUT (null handle, null data or len 0), AUDIT_E_SQLITE
 * (refused image, no `expenses` table), AUDIT_E_RESOURCE or AUDIT_E_OTHER,
 * and the handle keeps the database it had. */
LEDGROVE_EXPORT int          audit_load_db_bytes(AuditHandle *h, const uint8_t *data, uint32_t len);

/* Department totals as a JSON array of
 * {"dept":"...","rows":N,"sum_cents":N,"violations":N}. Returns the static
 * "[]" for a NULL handle and NULL on failure. The text belongs to the
 * handle and is valid until the next JSON call on it or audit_destroy. */
LEDGROVE_EXPORT const char  *audit_query_dept_totals_json(AuditHandle *h);

/* Runs the first SQL statement of `sql`; returns
 * {"columns":[...],"rows":[[...],...]}, or NULL for a NULL argument or a
 * failure. Lifetime as for audit_query_dept_totals_json. */
LEDGROVE_EXPORT const char  *audit_query_sql_json(AuditHandle *h, const char *sql);

/* Sum of all stored amounts in cents; 0 for NULL, -1 on failure. */
LEDGROVE_EXPORT int64_t      audit_query_total_cents(AuditHandle *h);

/* Number of stored rows; 0 for NULL, -1 on failure. */
LEDGROVE_EXPORT int64_t      audit_query_row_count(AuditHandle *h);

/* The amounts stored by the last successful import or image load, in row
 * order, read straight from memory. NULL for a NULL handle or no entries.
 * Valid until the next load on the handle or audit_destroy. */
LEDGROVE_EXPORT const int64_t *audit_row_cents_ptr(AuditHandle *h);

/* Number of entries behind audit_row_cents_ptr; 0 for NULL. */
LEDGROVE_EXPORT size_t       audit_row_cents_count(AuditHandle *h);

/* Sum of those entries, wrapping around modulo 2^64; 0 for NULL. */
LEDGROVE_EXPORT int64_t      audit_sum_row_cents_fast(AuditHandle *h);

#ifdef __cplusplus
}
#endif

#endif /* LEDGROVE_AUDIT_H_ */
