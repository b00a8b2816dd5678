// `ledgrove policy`: the effective expense policy.
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/money.h"
#include "cli/policy_file.h"
#include "cli/text_table.h"
#include "engine/audit_engine.h"

namespace ledgrove::cli {
namespace {

int run_policy(Invocation& inv) {
  AuditEngine engine(nullptr, nullptr);
  if (inv.args.has("--policy")) apply_policy_file(engine, inv.args.get("--policy", ""), "policy");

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
  table.append_text(inv.out.text);
  return kExitOk;
}

}  // namespace

const Command kPolicyCommand = {
    "policy",
    "show the effective policy and check a policy file",
    "",
    0,
    0,
    "Prints the expense policy in effect: the built-in defaults, changed by\n"
    "FILE when given, each limit in cents and in currency units. Warns on\n"
    "standard error for each assignment line whose key is not one of the\n"
    "twelve policy keys (a stray blank, a wrong letter case, a byte-order\n"
    "mark), which would otherwise be ignored silently, and for each numeric\n"
    "value that is not a whole number of cents.\n",
    {{"--policy", "FILE", "policy file of KEY=VALUE lines ('#' starts a comment line)"}},
    {},
    {{kExitUsage}, {kExitInput, "the policy file cannot be read"}, {kExitResource}},
    run_policy,
};

}  // namespace ledgrove::cli
