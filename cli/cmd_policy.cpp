// `ledgrove policy`: the effective expense policy.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/money.h"
#include "cli/policy_file.h"
#include "cli/text_table.h"
#include "engine/audit_engine.h"
#include "engine/policy_keys.h"

namespace ledgrove::cli {
namespace {

// The engine is built with no database; it only holds the policy values. These are the defaults,
// overwritten by apply_policy_file when --policy is given. Without --policy the PolicyFile stays
// default-constructed and the table shows the built-in values.
int run_policy(Invocation& inv) {
  AuditEngine engine(nullptr, nullptr);
  PolicyFile policy;
  if (inv.args.has("--policy")) policy = apply_policy_file(engine, inv.args.get("--policy", ""));
  // Each refusal is printed on its own stderr line, naming the file, before warn_policy is called.
  for (const Finding& f : policy.findings) {
    if (f.severity == Severity::kRefusal) {
      std::fprintf(stderr, "ledgrove policy: %s\n", finding_text(policy.path, f).c_str());
    }
  }
  warn_policy(policy, "policy");

  TextTable table(
      {{"key", CellKind::kText}, {"value", CellKind::kNumber}, {"amount", CellKind::kNumber}});
  // One row per entry of kPolicyKeys, in that order. An entry with a null member pointer stands
  // for the policy version: it prints the engine's version string with an empty amount.
  for (const PolicyKey& k : kPolicyKeys) {
    if (k.member == nullptr) {
      table.add_row({k.name, engine.policy_version, ""});
    } else {
      // Reads the limit through the pointer-to-member and shows it twice: as raw cents and as
      // currency through format_cents.
      const int64_t cents = engine.*k.member;
      table.add_row({k.name, std::to_string(cents), format_cents(cents)});
    }
  }
  table.append_text(inv.out.text);
  // The table is written even when there are refusals, so the user still sees the effective
  // values. Only then does the command report the refusal count and exit with kExitRefused.
  if (policy.refusals() == 0) return kExitOk;
  std::fprintf(stderr,
               "ledgrove policy: %zu line(s) of %s would make the policy something other than "
               "what is written; ledgrove audit refuses this file\n",
               policy.refusals(), policy.path.c_str());
  return kExitRefused;
}

}  // namespace

const Command kPolicyCommand = {
    "policy",
    "show the effective policy and check a policy file",
    "",
    0,
    0,
    "Prints the expense policy in effect: the built-in defaults, changed by\n"
    "FILE when given, each limit in cents and in currency units. Then checks\n"
    "FILE: a line the engine would read as something other than what it says\n"
    "is an error (a key that misses a policy key by a blank, a letter case or\n"
    "a byte-order mark; a value that is not a whole number of cents, such as\n"
    "15.00 or 2,600,000; a value beyond 64 bits or negative; a key given twice;\n"
    "a line without '='), and `ledgrove audit` refuses the file. A key that\n"
    "resembles no policy key is ignored with a warning.\n",
    {{"--policy", "FILE", "policy file of KEY=VALUE lines ('#' starts a comment line)"}},
    {},
    {{kExitUsage},
     {kExitInput, "the policy file cannot be read"},
     {kExitResource},
     {kExitRefused, "the policy file has lines the audit refuses"}},
    run_policy,
};

}  // namespace ledgrove::cli
