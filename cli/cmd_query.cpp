// `ledgrove query`: any SQL statement against a stored audit, its result
// streamed row by row.
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "engine/sql_json.h"

namespace ledgrove::cli {
namespace {

// The engine's own JSON text, written as the rows come.
void write_json(RowReader& rows, Output& out) {
  append_sql_json_head(out.text, rows);
  // A comma goes before every row except the first. With zero rows, the head is followed directly
  // by kSqlJsonTail.
  for (bool first = true; rows.next(); first = false) {
    if (!first) out.text += ',';
    append_sql_json_row(out.text, rows);
    out.wrote();
  }
  out.text += kSqlJsonTail;
  out.text += '\n';
}

// Maps one SQLite cell to a writer Field. NULL keeps kind kNull and empty text, so each format
// decides how to show it. Integers and reals become number text through append_cell_number. Every
// other type is copied from its bytes as text.
Field field_of(const Cell& cell) {
  switch (cell.type) {
    case CellType::kNull: return {"", CellKind::kNull};
    case CellType::kInteger:
    case CellType::kReal: {
      Field f{"", CellKind::kNumber};
      append_cell_number(f.text, cell);
      return f;
    }
    default: return {std::string(cell.bytes), CellKind::kText};
  }
}

// Titles are the statement's own column names. One cells vector is reused and overwritten for each
// row, and finish is called once after the last row.
void write_table(RowReader& rows, const Invocation& inv) {
  std::vector<std::string> titles;
  for (int i = 0; i < rows.column_count(); ++i) titles.push_back(rows.column_name(i));
  const auto writer = inv.rows(std::move(titles));
  std::vector<Field> cells(static_cast<size_t>(rows.column_count()));
  while (rows.next()) {
    for (int i = 0; i < rows.column_count(); ++i) cells[static_cast<size_t>(i)] = field_of(rows.cell(i));
    writer->row(cells);
  }
  writer->finish();
}

// Both refusal paths in prepare end here, so a write attempt is a usage error, not a database
// error.
[[noreturn]] void refuse_write() {
  throw CliError(kExitUsage,
                 "statement would write; the database is left as it is (add --write to run it)");
}

// The statement, refused when it is empty or would write without --write.
std::unique_ptr<RowReader> prepare(AuditEngine& engine, const std::string& sql, bool write) {
  // Constructing the RowReader prepares the statement. A prepare failure surfaces as an
  // AuditError.
  std::unique_ptr<RowReader> rows;
  try {
    rows = std::make_unique<RowReader>(engine.connection(), sql.c_str());
  } catch (const AuditError& e) {
    // The read-only connection's authorizer refuses ATTACH as it prepares.
    if (!write && (e.sqlite_code & 0xFF) == SQLITE_AUTH) refuse_write();
    // Every other prepare failure, and any authorization failure under --write, goes to the
    // dispatcher unchanged.
    throw;
  }
  // SQLite prepares no statement when SQL is empty or holds only whitespace or comments. That case
  // is rejected as a usage error.
  if (!rows->has_statement()) throw CliError(kExitUsage, "no SQL statement given");
  // Checked before any row is stepped, so a refused statement never runs.
  if (rows->writes() && !write) refuse_write();
  return rows;
}

// The database is opened read-write only with --write. JSON always goes through write_json. Table
// and CSV output need at least one result column. A statement with no columns, such as an UPDATE
// under --write, is stepped to completion by the empty loop so that it takes effect.
int run_query(Invocation& inv) {
  const bool write = inv.args.has("--write");
  AuditEngine& engine =
      inv.open_database(inv.operand(0), write ? DbAccess::kReadWrite : DbAccess::kReadOnly);
  const std::unique_ptr<RowReader> rows_owner = prepare(engine, inv.operand(1), write);
  RowReader& rows = *rows_owner;
  if (inv.format == Format::kJson) {
    write_json(rows, inv.out);
  } else if (rows.column_count() > 0) {
    write_table(rows, inv);
  } else {
    while (rows.next()) {
    }
  }
  // The change count is read after every row has been stepped. It goes to stderr so that stdout
  // carries only results.
  if (rows.writes()) {
    const int64_t changed = rows.changes();
    std::fprintf(stderr, "ledgrove query: %lld row%s changed\n", static_cast<long long>(changed),
                 changed == 1 ? "" : "s");
  }
  return kExitOk;
}

}  // namespace

const Command kQueryCommand = {
    "query",
    "run an SQL statement",
    "DB SQL",
    2,
    2,
    "Runs the first SQL statement of SQL against the database file DB and\n"
    "prints its result, row by row as SQLite returns them. The database is\n"
    "opened read-only: a statement that would change it is refused unless\n"
    "--write is given, and then the number of rows changed is printed on\n"
    "standard error. Text values go in single quotes; double quotes name\n"
    "columns. Tables: expenses, bad_rows, audit_meta.\n"
    "\n"
    "Formats: json is the engine's JSON text, {\"columns\":[...],\"rows\":[[...],...]};\n"
    "table aligns the columns (NULL shown as NULL, numbers right-aligned);\n"
    "csv writes a header record, then one record per row, NULL empty.\n",
    {{"--write", nullptr, "allow a statement that changes the database"}},
    {Format::kJson, Format::kTable, Format::kCsv},
    {{kExitUsage, "usage error (unknown option, missing argument, no SQL statement, a\n"
                  "     statement that would write without --write)"},
     {kExitInput, "the database file cannot be opened, is not a database, or another\n"
                  "     program holds it locked; standard output cannot be written"},
     {kExitDatabase, "SQL error (SQLite's message)"},
     {kExitResource}},
    run_query,
};

}  // namespace ledgrove::cli
