// The engine's SQL result, read back from the JSON text of
// AuditEngine::query_sql_json: {"columns":[...],"rows":[[...],...]}.
#ifndef LEDGROVE_CLI_SQL_RESULT_H_
#define LEDGROVE_CLI_SQL_RESULT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ledgrove::cli {

struct SqlValue {
  enum Kind { kNull, kNumber, kText } kind = kNull;
  std::string text;  // the number as written (integer, %.12g float, inf), or the text
};

struct SqlResult {
  std::vector<std::string> columns;
  std::vector<std::vector<SqlValue>> rows;
};

// Parses the engine's JSON text. Throws CliError kExitInternal when the
// text is not of that shape.
SqlResult parse_sql_result(const std::string& json);

// The integer value of a number cell; 0 for NULL. Throws CliError
// kExitInternal for text or a number that is not a 64-bit integer.
int64_t sql_integer(const SqlValue& value);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_SQL_RESULT_H_
