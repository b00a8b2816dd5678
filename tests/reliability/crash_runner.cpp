// The crash test. A child process imports a large generated ledger into a
// database file that already holds an audit and is killed with SIGKILL at
// a random moment within its undisturbed run time; the parent then opens
// the file with a fresh engine and must find it intact and holding either
// the complete old audit or the complete new one. The trials cycle
// through a replacing import, a merging import and a replacing import of
// a ledger whose last row is negative, for which the only right outcome
// is the old audit, and a merging import through the audit trail, whose
// trail must be there exactly when its rows are.
// Prints one summary line; exits non-zero on any violation.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ledgrove/audit.h>

#include "tests/reliability/harness_util.h"
#include "tests/reliability/ledger_text.h"

namespace reliability {
namespace {

struct Variant {
  const char* name;
  std::string ledger;
  int replace;
  bool trail;            // imported with audit_import_ledger
  bool commits;          // whether the import succeeds when left alone
  std::string new_state;
  double seconds = 0;    // how long the child takes when left alone (shortest of three runs)
};

using Clock = std::chrono::steady_clock;

// The child: open, import, leave. Never returns.
[[noreturn]] void child_import(const std::string& path, const Variant& v) {
  AuditHandle* h = audit_create(path.c_str(), nullptr);
  const int rc = h == nullptr ? -100 : import_ledger(h, v.ledger, v.replace != 0, v.trail);
  audit_destroy(h);
  _exit(rc == 0 ? 0 : 1);
}

constexpr int kKilled = -1;

// Runs the child; kills it after `delay` unless it is done by then.
// Returns kKilled when the kill came first, else the child's exit code.
int run_child(const std::string& path, const Variant& v, std::chrono::microseconds delay) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) child_import(path, v);
  const auto deadline = Clock::now() + delay;
  int status = 0;
  // Sleep in small steps so that a child that ends early is reaped early.
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - Clock::now(), std::chrono::microseconds(200)));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return kKilled;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

std::string state_after(const std::string& dir, const std::vector<uint8_t>& base, const Variant& v) {
  const std::string path = dir + "/reference.db";
  remove_database(path);
  write_file(path, base);
  AuditHandle* h = audit_create(path.c_str(), nullptr);
  import_ledger(h, v.ledger, v.replace != 0, v.trail);
  audit_destroy(h);
  std::string state = check_file(path).state;
  remove_database(path);
  return state;
}

}  // namespace
}  // namespace reliability

// Usage: reliability_crash_runner [trials] [rows] [seed]
int main(int argc, char** argv) {
  using namespace reliability;
  const uint32_t trials = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 200;
  const uint32_t rows = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 20000;
  const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 12345;

  const std::string dir = make_temp_dir("crash");
  const std::string path = dir + "/audit.db";
  {
    const std::string old_ledger = make_ledger({rows / 2, 0, 11, false});
    AuditHandle* h = audit_create(path.c_str(), nullptr);
    // Through the trail, so that the trail import below merges into one.
    if (h == nullptr || import_ledger(h, old_ledger, true, true) != 0) {
      std::printf("crash: cannot build the old audit\n");
      return 2;
    }
    audit_destroy(h);
  }
  const std::vector<uint8_t> base = read_file(path);
  const FileCheck old_check = check_file(path);
  if (!old_check.intact) return 2;
  const std::string& old_state = old_check.state;

  std::vector<Variant> variants = {
      {"replace", make_ledger({rows, rows / 4, 12, false}), 1, false, true, ""},
      {"merge", make_ledger({rows, rows / 4, 13, false}), 0, false, true, ""},
      {"negative last row", make_ledger({rows, rows / 4, 14, true}), 1, false, false, ""},
      {"trail merge", make_ledger({rows, rows / 4, 15, false}), 0, true, true, ""},
  };
  for (Variant& v : variants) {
    v.new_state = v.commits ? state_after(dir, base, v) : old_state;
    // The shortest of three undisturbed runs.
    for (int run = 0; run < 3; ++run) {
      remove_database(path);
      write_file(path, base);
      const auto start = Clock::now();
      const int status = run_child(path, v, std::chrono::seconds(600));
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      v.seconds = run == 0 ? seconds : std::min(v.seconds, seconds);
      if (status != (v.commits ? 0 : 1)) {
        std::printf("crash: the %s import left alone ends with %d\n", v.name, status);
        return 2;
      }
    }
  }

  std::mt19937 random(seed);
  uint64_t killed = 0, finished = 0, old_found = 0, new_found = 0, integrity = 0, torn = 0, lost = 0;
  // Trials go on until `trials` children were killed before their end;
  // those that finished first are counted apart (at most three times as many).
  for (uint32_t trial = 0; killed < trials && trial < 4 * trials; ++trial) {
    const Variant& v = variants[trial % variants.size()];
    remove_database(path);
    write_file(path, base);
    // A moment anywhere in the child's undisturbed life, or just after.
    std::uniform_int_distribution<int64_t> moment(0, static_cast<int64_t>(v.seconds * 1.1e6));
    if (run_child(path, v, std::chrono::microseconds(moment(random))) == kKilled) ++killed; else ++finished;

    const FileCheck check = check_file(path);
    if (!check.opened || !check.intact) {
      ++integrity;
      std::printf("crash: trial %u (%s): the file fails its integrity check\n", trial, v.name);
    } else if (check.state == old_state) {
      ++old_found;
    } else if (check.state == v.new_state) {
      ++new_found;
    } else {
      ++torn;
      // Neither audit complete: whatever the old one held is gone.
      ++lost;
      std::printf("crash: trial %u (%s): the file holds neither the old nor the new audit\n", trial, v.name);
    }
  }
  remove_tree(dir);
  std::printf(
      "crash summary: %llu kill trials (and %llu children that finished first; child import %.0f/%.0f/%.0f/%.0f ms), "
      "%llu old audit, %llu new audit; integrity failures %llu, torn states %llu, data lost %llu\n",
      (unsigned long long)killed, (unsigned long long)finished, variants[0].seconds * 1e3,
      variants[1].seconds * 1e3, variants[2].seconds * 1e3, variants[3].seconds * 1e3, (unsigned long long)old_found,
      (unsigned long long)new_found, (unsigned long long)integrity, (unsigned long long)torn,
      (unsigned long long)lost);
  if (killed < trials) std::printf("crash: only %llu of %u children were killed before their end\n",
                                   (unsigned long long)killed, trials);
  return integrity + torn + lost == 0 && killed == trials ? 0 : 1;
}
