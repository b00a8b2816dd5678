// The database's fixed SQL: the schema, the pragmas of a file database and
// the import's insert statements. The benchmarks' storage floor uses the
// same texts, so that it measures the same database work.
#ifndef LEDGROVE_ENGINE_SCHEMA_H_
#define LEDGROVE_ENGINE_SCHEMA_H_

namespace ledgrove {

// Creates the tables and the index; every statement is IF NOT EXISTS.
inline constexpr char kSchemaSql[] =
    "CREATE TABLE IF NOT EXISTS expenses (  entry_id TEXT PRIMARY KEY, emp_code TEXT NOT NULL, "
    "dept TEXT NOT NULL,  category TEXT NOT NULL, period TEXT NOT NULL, amount_cents INTEGER NOT "
    "NULL,  note TEXT NOT NULL, policy_flag TEXT NOT NULL);CREATE INDEX IF NOT EXISTS "
    "idx_expenses_dept ON expenses(dept);CREATE TABLE IF NOT EXISTS bad_rows (  row_number "
    "INTEGER PRIMARY KEY, line_number INTEGER NOT NULL,  col_count INTEGER NOT NULL, reason TEXT "
    "NOT NULL);CREATE TABLE IF NOT EXISTS audit_meta (  key TEXT PRIMARY KEY, value TEXT NOT "
    "NULL);";

// Applied to every database that lives in an ordinary file.
inline constexpr char kFilePragmasSql[] =
    "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA synchronous=NORMAL;";

inline constexpr char kInsertExpenseSql[] =
    "INSERT OR REPLACE INTO expenses "
    "(entry_id,emp_code,dept,category,period,amount_cents,note,policy_flag) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8);";
inline constexpr char kInsertBadRowSql[] =
    "INSERT OR REPLACE INTO bad_rows (row_number,line_number,col_count,reason) "
    "VALUES (?1,?2,?3,?4);";

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_SCHEMA_H_
