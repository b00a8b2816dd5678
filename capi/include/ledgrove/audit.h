/* ledgrove C interface: the expense-audit engine behind an opaque handle.
 *
 * Conventions:
 *  (1) Each engine lives in an AuditHandle, created by audit_create or
 *      audit_open and released by audit_destroy. A handle is used by one
 *      thread at a time. Calls on different handles may overlap, from
 *      different threads, when the linked SQLite library is thread-safe
 *      (audit_sqlite_threadsafe() is not 0, as with the usual system
 *      builds); with a single-threaded SQLite no two calls into the
 *      library, on one handle or several, may overlap. Handles on one
 *      database file, in one process or several, share it through
 *      SQLite's file locks (see audit_set_busy_timeout).
 *  (2) Status functions return 0 or a count on success and a negative
 *      AUDIT_E_* value on failure; pointer functions return NULL on failure.
 *      After a failure the handle's audit_last_error text says why, and
 *      audit_last_error_code and audit_last_error_line give SQLite's code
 *      and the CSV line of the same failure. Success never clears them.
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
#include <ledgrove/version.h> /* LEDGROVE_VERSION_MAJOR, _MINOR, _PATCH, LEDGROVE_VERSION "x.y.z" */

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

/* Flags of audit_open. */
#define AUDIT_OPEN_READONLY 0x1    /* never write; imports and image loads fail with AUDIT_E_SQLITE */
#define AUDIT_OPEN_NOCREATE 0x2    /* a missing database file is an error, not a new database */

/* As audit_create with flags. Returns 0 and stores the handle in *out, or a negative AUDIT_E_*
 * code with *out set to NULL and the reason (SQLite's message with the path) written into
 * err[0..err_size) when err is not NULL, always zero-terminated.
 * On success err holds "". Unlike audit_create, the database is proved
 * usable before the handle exists: a file that is not a database, and a
 * file SQLite could open only read-only (without AUDIT_OPEN_READONLY), fail
 * here. Failures: AUDIT_E_MISSING_INPUT (out is NULL; nothing is written
 * but err), AUDIT_E_SQLITE (a missing directory, a directory, a file that
 * is not a database, an unknown VFS, a locked file, NOCREATE on a missing
 * file; err reads, for example, "/data/a.db: file is not a database"),
 * AUDIT_E_OTHER (unknown flag bits, memory). The handle is released with
 * audit_destroy; err stays the caller's. */
LEDGROVE_EXPORT int          audit_open(const char *path, const char *vfs, int flags, AuditHandle **out, char *err, size_t err_size);

/* How long a call on the handle waits for a lock that another handle or
 * process holds on the same database file before it fails with
 * AUDIT_E_SQLITE (SQLITE_BUSY in audit_last_error_code); 0 or less fails
 * at once, which is the default. An image load moves the handle to an
 * in-memory database, which never waits. Returns 0, or
 * AUDIT_E_MISSING_INPUT for a NULL handle. */
LEDGROVE_EXPORT int          audit_set_busy_timeout(AuditHandle *h, int milliseconds);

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

/* sqlite3_threadsafe() of the linked SQLite library: 0 when it is built
 * single-threaded (then no two calls into this library may overlap), else
 * calls on different handles may run on different threads at once. */
LEDGROVE_EXPORT int          audit_sqlite_threadsafe(void);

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

/* Runs one statement that must not write (else NULL, last error "statement would write"),
 * binding params[0..nparams) as texts to ?1..?N, and returns valid JSON (RFC 8259) of the
 * same shape as audit_query_sql_json: non-finite floats as null, floats with enough digits
 * to read back the same double, text that is not UTF-8 with each bad byte as U+FFFD, blobs as
 * hexadecimal text. Lifetime as for audit_query_sql_json.
 * Only the first statement of `sql` runs. Refused as writing, besides
 * what would change the database: statements that begin, end or save a
 * transaction, ATTACH and DETACH, and every PRAGMA statement (the
 * pragma_* table functions read the same, as in
 * "SELECT * FROM pragma_table_info('expenses')"). A ?N beyond nparams is
 * NULL; more params than the statement has fails (SQLite's "column index
 * out of range"). Returns NULL, leaving the last error alone, for a NULL
 * handle or sql, params NULL with nparams > 0, or a NULL params[i]; NULL
 * with the last error set on any other failure. A failure leaves the text
 * of the previous JSON call readable. */
LEDGROVE_EXPORT const char  *audit_query_json(AuditHandle *h, const char *sql, const char *const *params, uint32_t nparams);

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

/* --- version, failure details, images and hooks ----------------------------- */

/* The library's version, "x.y.z": LEDGROVE_VERSION of the library as built,
 * which may differ from the LEDGROVE_VERSION a caller compiled against.
 * Static; never NULL. */
LEDGROVE_EXPORT const char  *audit_version(void);

/* SQLite's extended result code of the handle's most recent failure (for
 * example SQLITE_BUSY 5, SQLITE_READONLY 8, SQLITE_CORRUPT 11,
 * SQLITE_FULL 13, SQLITE_CONSTRAINT_PRIMARYKEY 1555), 0 before the first
 * failure, when the last one was not reported by SQLite, and for NULL.
 * Read it right after a failure value, like audit_last_error. */
LEDGROVE_EXPORT int          audit_last_error_code(AuditHandle *h);

/* The 1-based CSV line of the handle's most recent failure when that was
 * an import fault tied to a line (an unclosed quote, a negative amount), 0
 * for any other failure, before the first one, and for NULL. */
LEDGROVE_EXPORT uint32_t     audit_last_error_line(AuditHandle *h);

/* The database image: the bytes of the handle's database in the SQLite
 * file format (what audit_load_db_bytes takes), its length stored in *len.
 * Returns NULL for a NULL handle or len, leaving the last error alone, and
 * NULL on failure with the last error set; *len and the previous image are
 * then left as they were. The bytes belong to the handle and stay valid,
 * unchanged, until the next successful export on it or audit_destroy. */
LEDGROVE_EXPORT const uint8_t *audit_export_db_bytes(AuditHandle *h, size_t *len);

/* Progress hook of imports: the bytes of the ledger scanned so far and in
 * all, reported now and then while rows are read and once at the end. */
typedef void (*AuditProgressFn)(uint64_t bytes_done, uint64_t bytes_total, void *user);

/* Log hook: level 1 marks a completed step (an import, a policy file, an
 * image load), level 2 a rejected row. The message is valid only during
 * the call. */
typedef void (*AuditLogFn)(int32_t level, const char *message, void *user);

/* Install `fn` (NULL turns the hook off) with `user` passed back unchanged
 * as its last argument, replacing the hook set before. Hooks run on the
 * calling thread, inside the call that reports, and must not call into
 * the library with the same handle. Return 0, or AUDIT_E_MISSING_INPUT
 * for a NULL handle (nothing changes then).
 * Requires: a hook returns normally. Should a C++ hook throw, the entry
 * point that was running catches the exception and returns its failure
 * value, so that nothing unwinds into C; the work done before the hook
 * ran (an import already committed, say) may then stand. */
LEDGROVE_EXPORT int          audit_set_progress_callback(AuditHandle *h, AuditProgressFn fn, void *user);
LEDGROVE_EXPORT int          audit_set_log_callback(AuditHandle *h, AuditLogFn fn, void *user);

/* --- ledger and policy checks ---------------------------------------------- */

/* Checks the ledger data[0..len) as an import would read it, against the
 * handle's policy, without importing anything or touching the database.
 * `options` (NULL or "" for none) holds lines of "positional" (read the
 * columns by position, as the import does) or
 * "columns=amount=Betrag,period=Monat" (header names to look for instead
 * of the engine's own). Returns a JSON object:
 *   {"refused":bool,"refusals":[F...],"warnings":[F...],"notes":[F...],
 *    "file":{...},"header":{"names":[...],"match":"in_order"|"by_name"|
 *    "positional"|"unmatched","columns":{"entry_id":N|null,...}},
 *    "rows":{"read":N,"stored":N,...},"not_stored_as_read":[...],
 *    "not_stored_unlisted":N}
 * where "not_stored_as_read" lists the first 1000 rows not stored as read
 * ({"row","line","last_line","reason","detail","text"}),
 * "not_stored_unlisted" counts the others, and each finding F is
 * {"code","row","line","last_line","column","message","fix","text",
 * "count","lines"} (row, line, column, fix, text and lines only where they
 * apply). A refusal means the import would store
 * something other than what the ledger says. When "match" is "by_name" the
 * import must be given the ledger rewritten into the engine's column order
 * (audit_check_mapped_ledger), not the original bytes. Returns NULL for a NULL handle,
 * NULL data with len > 0, unreadable options or a failure (the last error
 * says which). The text belongs to the handle, as for the other JSON calls. */
LEDGROVE_EXPORT const char  *audit_check_ledger_json(AuditHandle *h, const uint8_t *data, uint32_t len, const char *options);

/* The ledger of the handle's last successful audit_check_ledger_json call,
 * rewritten into the engine's column order (every row and line number
 * kept), when its header named the columns in another order ("match":
 * "by_name"): import these bytes instead of the original. NULL with *len 0
 * when the ledger goes to the import as it is, or for a NULL argument. The
 * bytes belong to the handle until its next check or audit_destroy. */
LEDGROVE_EXPORT const uint8_t *audit_check_mapped_ledger(AuditHandle *h, uint32_t *len);

/* Checks policy text of `len` bytes as audit_load_policy_text would read
 * it, changing nothing: {"refused":bool,"refusals":[F...],"warnings":[F...]}
 * with findings as above. Returns NULL for a NULL handle, NULL text with
 * len > 0, or a failure. Lifetime as for audit_check_ledger_json. */
LEDGROVE_EXPORT const char  *audit_check_policy_json(AuditHandle *h, const char *text, uint32_t len);

/* --- import with its audit trail ------------------------------------------ */

/* Flags of audit_import_ledger. */
#define AUDIT_IMPORT_APPEND 0x1  /* merge into the stored audit instead of replacing it */
#define AUDIT_IMPORT_FORCED 0x2  /* record that the ledger check's refusal was overridden */

/* Imports the CSV ledger data[0..len) as audit_load_csv does (replacing
 * the stored audit unless AUDIT_IMPORT_APPEND is set) and, in the same
 * transaction, records it in the database's audit trail: a row of
 * `imports` (the ledger's `name`, NULL meaning "", its size and SHA-256,
 * the time in UTC, the mode, the counts, the policy in force, the library's
 * and SQLite's versions), each row not stored as read in `rows_not_stored`
 * (its record text cut to 1024 bytes), and each stored row's import in
 * `expense_imports`. Returns the new import's id (1 or more) and fills *out
 * (when not NULL). On failure returns AUDIT_E_MISSING_INPUT (null handle,
 * null data with len > 0, unknown flags), AUDIT_E_MALFORMED_CSV,
 * AUDIT_E_POLICY, AUDIT_E_SQLITE or AUDIT_E_OTHER, leaves *out unwritten,
 * and the stored audit and its trail are exactly as they were. */
LEDGROVE_EXPORT int64_t      audit_import_ledger(AuditHandle *h, const uint8_t *data, uint32_t len, const char *name, int flags, AuditLoadResult *out);

#ifdef __cplusplus
}
#endif

#endif /* LEDGROVE_AUDIT_H_ */
