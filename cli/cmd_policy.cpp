// `ledgrove policy`: the effective expense policy.
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/money.h"
#include "cli/policy_file.h"
#include "cli/text_table.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {
namespace {

const char kUsage[] =
    "Usage: ledgrove policy [--policy FILE]\n"
    "\n"
    "Prints the expense policy in effect: the built-in defaults, changed by\n"
    "FILE when given, each limit in cents and in currency units. Warns on\n"
    "standard error for each assignment line whose key is not one of the\n"
    "twelve policy keys (a stray blank, a wrong letter case, a byte-order\n"
    "mark), which would otherwise be ignored silently, and for each numeric\n"
    "value that is not a whole number of cents.\n"
    "\n"
    "Options:\n"
    "  --policy FILE  policy file of KEY=VALUE lines ('#' starts a comment line)\n"
    "\n";

const CommandSpec kSpec = {"policy", 0, 0, {{"--policy", true}}};

}  // namespace

int run_policy(int argc, char** argv) {
  const ParsedArgs args = parse_args(kSpec, argc, argv);
  if (args.help) {
    write_stdout(std::string(kUsage) + kExitStatusHelp);
    return kExitOk;
  }
  AuditEngine engine(nullptr, nullptr);
  if (args.has("--policy")) apply_policy_file(engine, args.get("--policy", ""), "policy");

  TextTable table(
      {{"key", CellKind::kText}, {"value", CellKind::kNumber}, {"amount", CellKind::kNumber}});
  for (const PolicyKey& k : kPolicyKeys) {
    if (k.member == nullptr) {
      table.add_row({k.name, engine.policy_version, ""});
    } else {
      const int64_t cents = engine.*k.member;
      table.add_row({k.name, std::to_string(cents), format_cents(cents)});
    }
  }
  std::string out;
  table.append_text(out);
  write_stdout(out);
  return kExitOk;
}

}  // namespace ledgrove::cli
