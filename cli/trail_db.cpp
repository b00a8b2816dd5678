/*
 * Reads the audit trail tables back for the CLI. has_trail counts how many of the three trail
 * tables exist in sqlite_master, and require_trail and import_filter build on it. write_trail_rows
 * builds one SELECT from the chosen TrailColumns and streams its rows through the invocation's row
 * writer, with each cell converted by trail_field.
 */
#include "cli/trail_db.h"

#include <cstdlib>

#include "cli/audit_db.h"
#include "cli/money.h"
#include "engine/row_reader.h"

namespace ledgrove::cli {

bool has_trail(AuditEngine& engine) {
  RowReader rows(engine.connection(),
                 "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                 "('imports', 'rows_not_stored', 'expense_imports');");
  // All three tables must exist; a database with only some of them counts as having no trail.
  return rows.next() && cell_integer(rows.cell(0)) == 3;
}

void require_trail(AuditEngine& engine, const std::string& path) {
  if (has_trail(engine)) return;
  throw CliError(kExitDatabase,
                 path + " holds no audit trail (no import was made with `ledgrove audit` into it)");
}

std::optional<int64_t> import_filter(const ParsedArgs& args, AuditEngine& engine) {
  if (!args.has("--import")) return std::nullopt;
  const std::string text = args.get("--import", "");
  char* end = nullptr;
  const long long id = std::strtoll(text.c_str(), &end, 10);
  // strtoll would accept a leading plus or blank, so those are rejected here. Zero, negatives and
  // trailing characters, as in "3x", fail too.
  if (text.empty() || *end != '\0' || text[0] == '+' || text[0] == ' ' || id <= 0) {
    throw CliError(kExitUsage, "--import takes an import number, as `ledgrove history` lists "
                               "them, not '" + text + "'");
  }
  if (!has_trail(engine)) {
    throw CliError(kExitDatabase, "the database holds no audit trail, so no import " + text);
  }
  RowReader rows(engine.connection(), "SELECT count(*) FROM imports WHERE import_id = ?1;",
                 {std::to_string(id)});
  if (!rows.next() || cell_integer(rows.cell(0)) == 0) {
    throw CliError(kExitUsage, "the database holds no import " + text +
                                   " (`ledgrove history` lists the imports)");
  }
  return id;
}

namespace {

// NULL stays NULL for every kind. kInteger and kCents become number cells, kCents through
// format_cents, and every other kind becomes text.
Field trail_field(const Cell& cell, TrailColumn::Kind kind) {
  if (cell.type == CellType::kNull) return {"", CellKind::kNull};
  switch (kind) {
    case TrailColumn::kInteger: return {std::to_string(cell_integer(cell)), CellKind::kNumber};
    case TrailColumn::kCents: return {format_cents(cell_integer(cell)), CellKind::kNumber};
    default: return {cell_text(cell), CellKind::kText};
  }
}

}  // namespace

size_t write_trail_rows(Invocation& inv, const std::vector<TrailColumn>& all_columns,
                        const std::string& from_where_order,
                        const std::vector<std::string>& params) {
  std::vector<TrailColumn> columns;
  for (const TrailColumn& c : all_columns) {
    // The text format drops columns whose in_text is false; every other format keeps all columns.
    if (c.in_text || inv.format != Format::kText) columns.push_back(c);
  }
  std::string sql = "SELECT ";
  std::vector<std::string> titles;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columns[i].sql;
    titles.push_back(columns[i].title);
  }
  sql += " " + from_where_order;
  RowReader rows(inv.engine->connection(), sql.c_str(), params);
  RowWriterOptions options;
  options.header_when_empty = false;
  const auto writer = inv.rows(titles, options);
  // One cells vector is reused for every row, and each slot is overwritten before the row is
  // handed on.
  std::vector<Field> cells(columns.size());
  while (rows.next()) {
    for (size_t i = 0; i < columns.size(); ++i) {
      cells[i] = trail_field(rows.cell(static_cast<int>(i)), columns[i].kind);
    }
    writer->row(cells);
  }
  writer->finish();
  // JSON output gets a newline after the array, because finish writes only the closing bracket.
  if (inv.format == Format::kJson) inv.out.text += "\n";
  return writer->rows();
}

}  // namespace ledgrove::cli
