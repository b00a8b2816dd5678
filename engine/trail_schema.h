// The audit trail's tables, kept beside the engine's own in the same
// database file and written only by import_with_trail. The README
// describes every column.
#ifndef LEDGROVE_ENGINE_TRAIL_SCHEMA_H_
#define LEDGROVE_ENGINE_TRAIL_SCHEMA_H_

namespace ledgrove {

// Every statement is IF NOT EXISTS. The policy columns of `imports` are the
// policy keys in lower case, in the order of kPolicyKeys.
inline constexpr char kTrailSchemaSql[] =
    "CREATE TABLE IF NOT EXISTS imports ("
    " import_id INTEGER PRIMARY KEY,"
    " ledger_name TEXT NOT NULL, ledger_bytes INTEGER NOT NULL, ledger_sha256 TEXT NOT NULL,"
    " imported_at TEXT NOT NULL,"
    " mode TEXT NOT NULL CHECK (mode IN ('replace','append')),"
    " forced INTEGER NOT NULL CHECK (forced IN (0,1)),"
    " rows_read INTEGER NOT NULL, rows_stored INTEGER NOT NULL, duplicate_ids INTEGER NOT NULL,"
    " bad_cols INTEGER NOT NULL, dropped_amounts INTEGER NOT NULL, multi_line INTEGER NOT NULL,"
    " replaced_earlier INTEGER NOT NULL, quoted_comma INTEGER NOT NULL,"
    " policy_violations INTEGER NOT NULL, sum_cents INTEGER NOT NULL, max_cents INTEGER NOT NULL,"
    " policy_version TEXT NOT NULL,"
    " min_rate_cents INTEGER NOT NULL, salary_max_cents INTEGER NOT NULL,"
    " bonus_max_cents INTEGER NOT NULL, overtime_max_cents INTEGER NOT NULL,"
    " travel_max_cents INTEGER NOT NULL, meal_max_cents INTEGER NOT NULL,"
    " lodging_max_cents INTEGER NOT NULL, transit_max_cents INTEGER NOT NULL,"
    " stipend_max_cents INTEGER NOT NULL, training_max_cents INTEGER NOT NULL,"
    " rnd_extra_travel_cents INTEGER NOT NULL,"
    " library_version TEXT NOT NULL, sqlite_version TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS rows_not_stored ("
    " import_id INTEGER NOT NULL REFERENCES imports(import_id),"
    " row_number INTEGER NOT NULL, line_number INTEGER NOT NULL, last_line INTEGER NOT NULL,"
    " reason TEXT NOT NULL, detail TEXT NOT NULL, raw_text TEXT NOT NULL,"
    " replaced_import_id INTEGER, replaced_row INTEGER, replaced_line INTEGER,"
    " replaced_entry_id TEXT, replaced_emp_code TEXT, replaced_dept TEXT,"
    " replaced_category TEXT, replaced_period TEXT, replaced_amount_cents INTEGER,"
    " replaced_note TEXT, replaced_policy_flag TEXT,"
    " PRIMARY KEY (import_id, row_number));"
    "CREATE TABLE IF NOT EXISTS expense_imports ("
    " entry_id TEXT PRIMARY KEY,"
    " import_id INTEGER NOT NULL REFERENCES imports(import_id),"
    " row_number INTEGER NOT NULL, line_number INTEGER NOT NULL) WITHOUT ROWID;";

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_TRAIL_SCHEMA_H_
