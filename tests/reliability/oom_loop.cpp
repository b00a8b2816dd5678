// The allocation-failure loop. Each call under test runs with its Nth
// allocation failing (SQLite's and operator new's, counted together), for
// N = 1, 2, ... until the call no longer reaches N, once with only that
// allocation failing and once with every later one failing too. After
// every run: no crash, no exception out of the C interface, a failure
// answered with the call's documented value and a last_error text, the
// stored audit, the row-cents cache and the last JSON text exactly as
// before a failed call, no leaked allocation, no live handle left.
// Prints one summary line; exits non-zero on any violation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ledgrove/audit.h>

#include "fuzz/state_dump.h"
#include "tests/reliability/counting_alloc.h"
#include "tests/reliability/harness_util.h"
#include "tests/reliability/ledger_text.h"

namespace reliability {
namespace {

// ok means the call did what it was asked; documented means a failure came with the call's
// documented value and a message.
struct Outcome {
  bool ok = false;
  bool documented = false;
  // Points into the handle's own buffer, so it is compared before any later query on the handle
  // replaces it.
  const char* text = nullptr;  // a JSON call's text, read after disarming
  int64_t value = 0;           // a number call's value
};

struct Scenario {
  const char* name;
  // Builds a fresh handle for each run; may return null when the call creates the handle itself.
  std::function<AuditHandle*()> setup;          // runs with allocations allowed
  std::function<Outcome(AuditHandle*&)> call;   // runs with the failure armed
  bool succeeds = true;                         // without failures
  // Whether a state after a failure is acceptable besides the one before
  // (policy text keeps the lines it applied before memory ran out).
  std::function<bool(AuditHandle*)> partial_ok = nullptr;
};

// failed is set by every report and by a wrong result in the failure-free run; main's exit status
// follows it.
struct Totals {
  uint64_t points = 0;
  uint64_t runs = 0;
  uint64_t injected = 0;
  uint64_t absorbed = 0;
  uint64_t escaped = 0;
  uint64_t undocumented = 0;
  uint64_t changed = 0;
  uint64_t leaks = 0;
  uint64_t live_handles = 0;
  uint64_t broken = 0;
  bool failed = false;
};

// A null handle counts as having no message.
bool has_message(AuditHandle* h) { return h != nullptr && audit_last_error(h)[0] != '\0'; }

// What "SELECT 'kept';" returns; a failed call must leave this text readable and unchanged.
const char kKeptJson[] = "{\"columns\":[\"'kept'\"],\"rows\":[[\"kept\"]]}";

class OomLoop {
 public:
  void run(const Scenario& s);
  Totals t;

 private:
  // Returns false once the call no longer reaches allocation `nth`.
  bool one_run(const Scenario& s, const std::string& after, const std::string& text, int64_t value,
               uint64_t nth, bool persistent);
  // Each violation bumps its own counter and marks the whole loop failed.
  void report(uint64_t& counter, const Scenario& s, uint64_t nth, bool persistent, const char* what) {
    ++counter;
    t.failed = true;
    std::printf("oom: %s: allocation #%llu failing (%s): %s\n", s.name, static_cast<unsigned long long>(nth),
                persistent ? "persistent" : "once", what);
  }
};

// Catches any exception so it is counted rather than ending the program; the returned default
// Outcome has ok and documented false, so an escape also counts as an undocumented failure.
Outcome guarded_call(const Scenario& s, AuditHandle*& h, bool& escaped) {
  try {
    return s.call(h);
  } catch (...) {
    escaped = true;
    return {};
  }
}

// Runs one armed call on a fresh handle, then checks the result, the handle and the memory
// balance; its return value drives the loop in run.
bool OomLoop::one_run(const Scenario& s, const std::string& after, const std::string& text, int64_t value,
                      uint64_t nth, bool persistent) {
  // Taken before setup, so the setup's handle and its allocations must also be freed by
  // audit_destroy.
  const int64_t live_before = live_allocations();
  bool reached = false;
  {
    AuditHandle* h = s.setup();
    const std::string state_before = h != nullptr ? dump_all(h) : "";
    const std::vector<int64_t> cache_before = fuzzing::row_cents(h);
    // The handle's JSON text from before the call, to be checked after a failure.
    const char* kept = h != nullptr ? audit_query_sql_json(h, "SELECT 'kept';") : nullptr;

    bool escaped = false;
    // Armed just before the call and disarmed right after, so the checks below can allocate
    // freely.
    arm_alloc_failure(nth, persistent);
    const Outcome o = guarded_call(s, h, escaped);
    disarm_alloc_failure();
    // No injected failure means the call never reached allocation nth; such a run is not counted
    // and ends the search in run.
    reached = alloc_failures_injected() > 0;
    if (reached) {
      ++t.runs;
      t.injected += alloc_failures_injected();
      if (o.ok) ++t.absorbed;
    }
    // A call that succeeds must answer exactly what it answers with memory
    // (checked first: the checks below replace the handle's JSON text).
    if (o.ok && ((o.text != nullptr && text != o.text) || o.value != value)) {
      report(t.changed, s, nth, persistent, "a successful call gave another answer");
    }
    if (escaped) report(t.escaped, s, nth, persistent, "an exception left the C interface");
    if (!o.ok && !o.documented) report(t.undocumented, s, nth, persistent, "failure without its documented value and message");
    if (!o.ok && h != nullptr) {
      // Passes when there was no handle and so no text to keep.
      const bool kept_intact = kept == nullptr || std::strcmp(kept, kKeptJson) == 0;
      const std::string state = dump_all(h);
      // A failed call may leave its old state, or a state that partial_ok accepts.
      const bool state_ok = state == state_before || (s.partial_ok && s.partial_ok(h));
      if (!kept_intact || !state_ok || fuzzing::row_cents(h) != cache_before) {
        report(t.changed, s, nth, persistent, !kept_intact ? "the last JSON text changed" : "the state changed");
      }
    }
    // after is empty when the failure-free run ended with no handle; then no state comparison is
    // made.
    if (o.ok && h != nullptr && !after.empty() && dump_all(h) != after) {
      report(t.changed, s, nth, persistent, "a successful call left another state");
    }

    if (h != nullptr && audit_query_sql_json(h, "SELECT 1;") == nullptr) {
      report(t.broken, s, nth, persistent, "the handle no longer answers");
    } else if (h != nullptr && !o.ok && s.succeeds && !guarded_call(s, h, escaped).ok) {
      report(t.broken, s, nth, persistent, "redoing the call without failures failed");
    }
    audit_destroy(h);
  }
  if (audit_active_instances() != 0) report(t.live_handles, s, nth, persistent, "a handle is still counted live");
  // With 1200 live allocations before and 1203 after, this reports "3 allocations leaked".
  if (live_allocations() != live_before) {
    char what[96];
    std::snprintf(what, sizeof what, "%lld allocations leaked",
                  static_cast<long long>(live_allocations() - live_before));
    report(t.leaks, s, nth, persistent, what);
  }
  return reached;
}

void OomLoop::run(const Scenario& s) {
  // A first run without failures warms SQLite up and gives the state a
  // successful call leaves.
  std::string after, text;
  int64_t value = 0;
  {
    AuditHandle* h = s.setup();
    const Outcome o = s.call(h);
    if (o.ok != s.succeeds) {
      std::printf("oom: %s: unexpected result without failures\n", s.name);
      t.failed = true;
    }
    if (o.text != nullptr) text = o.text;
    value = o.value;
    if (h != nullptr) after = dump_all(h);
    audit_destroy(h);
  }
  uint64_t points = 0;
  // The single-failure pass runs first; nth grows from 1 until a run no longer reaches it.
  for (const bool persistent : {false, true}) {
    uint64_t nth = 1;
    while (one_run(s, after, text, value, nth, persistent)) ++nth;
    // If allocations 1 to 57 are reached and 58 is not, the loop stops with nth 58 and points is
    // 57; the persistent pass does not change the count.
    if (!persistent) points = nth - 1;
  }
  t.points += points;
  std::printf("oom: %-22s %5llu allocations\n", s.name, static_cast<unsigned long long>(points));
}

// A null path gives a database in memory. The process exits with 2 when setup fails, since no
// scenario can run without its handle.
AuditHandle* handle_with(const char* path, const std::string& ledger, bool trail = false) {
  AuditHandle* h = audit_create(path, nullptr);
  if (h == nullptr || import_ledger(h, ledger, true, trail) != 0) {
    std::printf("oom: cannot set up a handle\n");
    std::exit(2);
  }
  return h;
}

// An expected_failure of 0 is skipped, since 0 is the success value.
Outcome import_call(AuditHandle* h, const std::string& ledger, int replace, int expected_failure,
                    bool trail = false) {
  const int rc = import_ledger(h, ledger, replace != 0, trail);
  const bool documented = rc == AUDIT_E_SQLITE || rc == AUDIT_E_RESOURCE || rc == AUDIT_E_OTHER ||
                          (expected_failure != 0 && rc == expected_failure);
  return {rc == 0, documented && has_message(h)};
}

}  // namespace
}  // namespace reliability

// Usage: reliability_oom_loop [rows]   (rows of the generated ledgers)
int main(int argc, char** argv) {
  using namespace reliability;
  // Before anything else touches SQLite.
  if (!install_counting_allocator()) {
    // Exit status 2 marks a setup failure, apart from the 1 that marks a violation.
    std::printf("oom: SQLite refused the counting allocator\n");
    return 2;
  }
  // A non-numeric argument gives 0 rows.
  const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 200;
  const std::string dir = make_temp_dir("oom");
  const std::string file = dir + "/audit.db";
  // new_ledger's ids start at rows/2, so merging it over old_ledger replaces some rows and adds
  // others.
  const std::string old_ledger = make_ledger({rows, 0, 1, false});
  const std::string new_ledger = make_ledger({rows, rows / 2, 2, false});
  const std::string negative_ledger = make_ledger({rows, rows / 2, 3, true});
  const std::string policy = "POLICY_VERSION=oom\n# comment\nTRAVEL_MAX_CENTS=777\n";
  std::vector<uint8_t> image;
  {
    // The image is a copy of a database in memory, written out with VACUUM INTO and read back as
    // bytes; the file is removed afterwards.
    AuditHandle* h = handle_with(nullptr, make_ledger({rows / 2, 7, 4, false}));
    const std::string image_file = dir + "/image.db";
    // The path sits inside single quotes in the SQL text.
    const std::string vacuum = "VACUUM INTO '" + image_file + "';";
    if (audit_query_sql_json(h, vacuum.c_str()) == nullptr) return 2;
    audit_destroy(h);
    image = read_file(image_file);
    remove_database(image_file);
  }

  // Each run gets a fresh handle holding old_ledger; on_file also removes the file first, so every
  // run starts from the same database.
  auto memory = [&] { return handle_with(nullptr, old_ledger); };
  auto traced = [&] { return handle_with(nullptr, old_ledger, true); };
  auto on_file = [&] {
    remove_database(file);
    return handle_with(file.c_str(), old_ledger);
  };
  const std::vector<Scenario> scenarios = {
      {"create in memory", [] { return static_cast<AuditHandle*>(nullptr); },
       [](AuditHandle*& h) {
         h = audit_create(nullptr, nullptr);
         // A failure is documented only if no handle came back and none is counted live.
         return Outcome{h != nullptr, h == nullptr && audit_active_instances() == 0};
       }},
      {"create on a file", [&] { remove_database(file); return static_cast<AuditHandle*>(nullptr); },
       [&](AuditHandle*& h) {
         h = audit_create(file.c_str(), nullptr);
         return Outcome{h != nullptr, h == nullptr && audit_active_instances() == 0};
       }},
      {"policy text", memory,
       [&](AuditHandle*& h) {
         const int rc = audit_load_policy_text(h, policy.data(), static_cast<uint32_t>(policy.size()));
         // Here success means a return value of 2.
         return Outcome{rc == 2, rc == AUDIT_E_OTHER && has_message(h)};
       },
       true,
       // Lines applied before memory ran out stay applied.
       [](AuditHandle* h) { const int64_t t = audit_get_travel_limit(h); return t == 250000 || t == 777; }},
      {"import replace", memory, [&](AuditHandle*& h) { return import_call(h, new_ledger, 1, 0); }},
      {"import merge", memory, [&](AuditHandle*& h) { return import_call(h, new_ledger, 0, 0); }},
      {"import replace, file", on_file, [&](AuditHandle*& h) { return import_call(h, new_ledger, 1, 0); }},
      {"import rejected", memory,
       [&](AuditHandle*& h) { return import_call(h, negative_ledger, 1, AUDIT_E_POLICY); }, false},
      {"trail import merge", traced,
       [&](AuditHandle*& h) { return import_call(h, new_ledger, 0, 0, true); }},
      {"trail import replace", traced,
       [&](AuditHandle*& h) { return import_call(h, new_ledger, 1, 0, true); }},
      {"trail import rejected", traced,
       [&](AuditHandle*& h) { return import_call(h, negative_ledger, 0, AUDIT_E_POLICY, true); }, false},
      {"dept totals json", memory,
       [](AuditHandle*& h) {
         const char* json = audit_query_dept_totals_json(h);
         return Outcome{json != nullptr, json == nullptr && has_message(h), json};
       }},
      {"sql json", memory,
       [](AuditHandle*& h) {
         const char* json = audit_query_sql_json(h, "SELECT * FROM expenses ORDER BY amount_cents;");
         return Outcome{json != nullptr, json == nullptr && has_message(h), json};
       }},
      {"sql json, every type", memory,
       [](AuditHandle*& h) {
         // Covers a blob, a real, a NULL, text holding a quote character and an integer in one
         // result.
         const char* json = audit_query_sql_json(
             h, "SELECT x'00414243' AS b, amount_cents / 7.0 AS f, NULL AS n, note || '\"' AS t, rowid "
                "FROM expenses ORDER BY rowid;");
         return Outcome{json != nullptr, json == nullptr && has_message(h), json};
       }},
      {"total cents", memory,
       [](AuditHandle*& h) {
         const int64_t v = audit_query_total_cents(h);
         // -1 is the failure value; any value of 0 or more is a success.
         return Outcome{v >= 0, v == -1 && has_message(h), nullptr, v};
       }},
      {"row count", memory,
       [](AuditHandle*& h) {
         const int64_t v = audit_query_row_count(h);
         return Outcome{v >= 0, v == -1 && has_message(h), nullptr, v};
       }},
      {"image load", memory,
       [&](AuditHandle*& h) {
         const int rc = audit_load_db_bytes(h, image.data(), static_cast<uint32_t>(image.size()));
         const bool documented = rc == AUDIT_E_SQLITE || rc == AUDIT_E_RESOURCE || rc == AUDIT_E_OTHER;
         return Outcome{rc == 0, documented && has_message(h)};
       }},
      {"destroy", on_file,
       [](AuditHandle*& h) {
         // Reported as ok in every case; the leak and live-handle checks in one_run are what this
         // scenario tests.
         audit_destroy(h);
         h = nullptr;
         return Outcome{true, true};
       }},
  };

  OomLoop loop;
  for (const Scenario& s : scenarios) loop.run(s);
  remove_tree(dir);
  const Totals& t = loop.t;
  std::printf(
      "oom summary: %llu injection points, %llu runs, %llu allocation failures injected, %llu absorbed; "
      "crashes 0, exceptions across the C interface %llu, undocumented failures %llu, state changes %llu, "
      "broken handles %llu, leaks %llu, live handles left %llu\n",
      (unsigned long long)t.points, (unsigned long long)t.runs, (unsigned long long)t.injected,
      (unsigned long long)t.absorbed, (unsigned long long)t.escaped, (unsigned long long)t.undocumented,
      (unsigned long long)t.changed, (unsigned long long)t.broken, (unsigned long long)t.leaks,
      (unsigned long long)t.live_handles);
  // 1 when any run reported a violation or a failure-free run gave an unexpected result.
  return t.failed ? 1 : 0;
}
