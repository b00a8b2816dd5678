// The pieces of the SQL result JSON text ({"columns":[...],"rows":[...]}),
// so that a front end can stream a large result piece by piece and still
// write exactly the text of AuditEngine::query_sql_json.
#ifndef LEDGROVE_ENGINE_SQL_JSON_H_
#define LEDGROVE_ENGINE_SQL_JSON_H_

#include <string>

#include "engine/row_reader.h"

namespace ledgrove {

// `{"columns":[` the escaped column names `],"rows":[`.
void append_sql_json_head(std::string& out, const RowReader& rows);
// The current row: `[` its values, comma-separated `]`. The caller writes
// the comma between rows.
void append_sql_json_row(std::string& out, const RowReader& rows);
// What closes the text after the last row.
inline constexpr char kSqlJsonTail[] = "]}";

// One value in its JSON form: a number as append_cell_number writes it,
// null, or a text or blob (up to its first zero byte) as a JSON string.
void append_json_cell(std::string& out, const Cell& cell);

}  // namespace ledgrove

#endif  // LEDGROVE_ENGINE_SQL_JSON_H_
