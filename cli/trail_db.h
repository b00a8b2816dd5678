// Reading the audit trail back: whether a database holds one, the
// --import option that limits a command to one import, and the columns
// of the trail's tables as the tool prints them.
#ifndef LEDGROVE_CLI_TRAIL_DB_H_
#define LEDGROVE_CLI_TRAIL_DB_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {

// Whether the database holds the trail's tables.
bool has_trail(AuditEngine& engine);
// Throws CliError kExitDatabase, naming `path`, when it holds no trail.
void require_trail(AuditEngine& engine, const std::string& path);

inline const OptionSpec kImportOption = {
    "--import", "N", "only the rows of import N (as `ledgrove history DB`\nnumbers them)"};

// The import named by --import, or nothing when the option was not given.
// Throws CliError kExitUsage for a value that is not a positive whole
// number or names no import, kExitDatabase when the database has no trail.
std::optional<int64_t> import_filter(const ParsedArgs& args, AuditEngine& engine);

// One column of a trail listing: its title, the SQL that yields it, how
// its value is shown, and whether the text table shows it (CSV and JSON
// show every column).
struct TrailColumn {
  enum Kind { kText, kInteger, kCents };
  std::string title;
  std::string sql;
  Kind kind = kText;
  bool in_text = true;
};

// Streams `SELECT <columns> <from_where_order>` with `params` bound to
// ?1..?N through the invocation's row writer; returns the rows written.
size_t write_trail_rows(Invocation& inv, const std::vector<TrailColumn>& columns,
                        const std::string& from_where_order,
                        const std::vector<std::string>& params);

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_TRAIL_DB_H_
