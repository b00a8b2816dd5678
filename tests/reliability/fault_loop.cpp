// The I/O fault loop. Each call under test runs once without faults to
// count its I/O calls of every kind; then, for every one of those calls,
// it runs again on a fresh copy of the database with that call failing
// (I/O error and disk full, once and from then on). After every fault:
//  - the call fails with its documented value and a message (or succeeds,
//    when SQLite absorbed the fault, and then did all of its work);
//  - the handle still answers a query, and redoing the call without
//    faults succeeds;
//  - a fresh engine on the file finds PRAGMA integrity_check "ok" and
//    exactly the state before the call (after it, for an absorbed fault).
// Prints one summary line; exits non-zero on any violation.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ledgrove/audit.h>

#include "engine/audit_engine.h"
#include "fuzz/state_dump.h"
#include "tests/reliability/fault_vfs.h"
#include "tests/reliability/harness_util.h"
#include "tests/reliability/ledger_text.h"

namespace reliability {
namespace {

struct Outcome {
  bool ok = false;          // the call did what it was asked
  bool documented = false;  // a failure came with its documented value and a message
};

// One call under test. `call` may create the handle itself (the open
// scenario); otherwise it gets a handle opened on the fault VFS.
struct Scenario {
  const char* name;
  bool writes;     // a successful call changes the file
  bool succeeds;   // the call succeeds when there is no fault
  bool opens;      // the call is the handle's creation
  std::function<Outcome(AuditHandle*&)> call;
};

struct Totals {
  uint64_t points = 0;
  uint64_t runs = 0;
  uint64_t injected = 0;
  uint64_t absorbed = 0;
  uint64_t undocumented = 0;
  uint64_t broken_handles = 0;
  uint64_t integrity_failures = 0;
  uint64_t torn = 0;
  uint64_t data_lost = 0;
  uint64_t cache_changed = 0;
  uint64_t leaked_handles = 0;
};

bool has_message(AuditHandle* h) { return h != nullptr && audit_last_error(h)[0] != '\0'; }

Outcome import_call(AuditHandle* h, const std::string& ledger, int replace, int expected_failure,
                    bool trail = false) {
  const int rc = import_ledger(h, ledger, replace != 0, trail);
  return {rc == 0, (rc == AUDIT_E_SQLITE || rc == expected_failure) && has_message(h)};
}

Outcome pointer_call(AuditHandle* h, const char* result) {
  return {result != nullptr, result == nullptr && has_message(h)};
}

Outcome number_call(AuditHandle* h, int64_t result) {
  return {result >= 0, result == -1 && has_message(h)};
}

class FaultLoop {
 public:
  explicit FaultLoop(std::string dir) : dir(std::move(dir)) {}

  // The database file each run starts from; empty for no file at all.
  void start_from(std::vector<uint8_t> bytes) { base = std::move(bytes); }
  void run(const Scenario& s);
  const Totals& totals() const { return t; }
  bool failed = false;

 private:
  struct Reference {
    std::string before;
    std::string after;
    uint64_t counts[kIoKinds] = {};
  };

  std::string path() const { return dir + "/audit.db"; }
  void restore() {
    remove_database(path());
    if (!base.empty()) write_file(path(), base);
  }
  AuditHandle* open_handle() { return audit_create(path().c_str(), kFaultVfsName); }
  Reference reference(const Scenario& s);
  void one_fault(const Scenario& s, const Reference& ref, IoKind kind, uint64_t nth, int error, bool persistent);
  void report(uint64_t& counter, const Scenario& s, const char* what);

  std::string dir;
  std::vector<uint8_t> base;
  Totals t;
  // The fault being run, for reports.
  IoKind kind = IoKind::kRead;
  uint64_t nth = 0;
  int error = 0;
  bool persistent = false;
};

FaultLoop::Reference FaultLoop::reference(const Scenario& s) {
  Reference ref;
  restore();
  ref.before = check_file(path()).state;
  AuditHandle* h = s.opens ? nullptr : open_handle();
  reset_io_counts();
  const Outcome o = s.call(h);
  for (int k = 0; k < kIoKinds; ++k) ref.counts[k] = io_count(static_cast<IoKind>(k));
  audit_destroy(h);
  ref.after = check_file(path()).state;
  if (o.ok != s.succeeds || (!o.ok && !o.documented)) {
    std::printf("fault-vfs: %s: unexpected result without faults\n", s.name);
    failed = true;
  }
  return ref;
}

void FaultLoop::report(uint64_t& counter, const Scenario& s, const char* what) {
  ++counter;
  failed = true;
  std::printf("fault-vfs: %s: %s call #%llu failing (%s, %s): %s\n", s.name, io_kind_name(kind),
              static_cast<unsigned long long>(nth), error == SQLITE_FULL ? "disk full" : "I/O error",
              persistent ? "persistent" : "once", what);
}

void FaultLoop::one_fault(const Scenario& s, const Reference& ref, IoKind k, uint64_t n, int e, bool p) {
  kind = k;
  nth = n;
  error = e;
  persistent = p;
  restore();
  AuditHandle* h = s.opens ? nullptr : open_handle();
  if (!s.opens && h == nullptr) {
    report(t.broken_handles, s, "cannot open the database");
    return;
  }
  const std::vector<int64_t> cache_before = fuzzing::row_cents(h);
  reset_io_counts();
  arm_fault(kind, nth, error, persistent);
  const Outcome o = s.call(h);
  disarm_fault();
  ++t.runs;
  t.injected += faults_injected();

  if (o.ok && faults_injected() > 0) ++t.absorbed;
  if (!o.ok && !o.documented) report(t.undocumented, s, "failure without its documented value and message");
  if (!o.ok && h != nullptr && fuzzing::row_cents(h) != cache_before) {
    report(t.cache_changed, s, "a failed call changed the row-cents cache");
  }
  if (h != nullptr && audit_query_sql_json(h, "SELECT count(*) FROM sqlite_schema;") == nullptr) {
    report(t.broken_handles, s, audit_last_error(h));
  }

  const FileCheck file = check_file(path());
  const bool changed = o.ok && s.writes;
  if (!file.opened || !file.intact) {
    report(t.integrity_failures, s, "the file fails its integrity check");
  } else if (file.state != (changed ? ref.after : ref.before)) {
    const bool other = file.state == (changed ? ref.before : ref.after);
    report(other ? t.data_lost : t.torn, s, other ? "the file holds the other state" : "the file holds neither state");
  }

  // The same handle, faults off: the call works now.
  if (h != nullptr && !o.ok && s.succeeds && !s.opens) {
    if (!s.call(h).ok) {
      report(t.broken_handles, s, "redoing the call without faults failed");
    } else if (s.writes && check_file(path()).state != ref.after) {
      report(t.torn, s, "redoing the call left another state");
    }
  }
  audit_destroy(h);
  if (audit_active_instances() != 0) {
    report(t.leaked_handles, s, "a handle is still counted live");
  }
}

void FaultLoop::run(const Scenario& s) {
  const Reference ref = reference(s);
  uint64_t points = 0;
  for (int k = 0; k < kIoKinds; ++k) {
    const IoKind io = static_cast<IoKind>(k);
    points += ref.counts[k];
    for (const int code : {io_error_code(io), SQLITE_FULL}) {
      for (const bool once_or_more : {false, true}) {
        for (uint64_t n = 1; n <= ref.counts[k]; ++n) one_fault(s, ref, io, n, code, once_or_more);
      }
    }
  }
  t.points += points;
  std::printf("fault-vfs: %-22s %4llu injection points (read %llu, write %llu, truncate %llu, sync %llu, delete %llu)\n",
              s.name, static_cast<unsigned long long>(points), static_cast<unsigned long long>(ref.counts[0]),
              static_cast<unsigned long long>(ref.counts[1]), static_cast<unsigned long long>(ref.counts[2]),
              static_cast<unsigned long long>(ref.counts[3]), static_cast<unsigned long long>(ref.counts[4]));
}

std::vector<uint8_t> database_with(const std::string& dir, const std::string& ledger) {
  const std::string path = dir + "/base.db";
  remove_database(path);
  AuditHandle* h = audit_create(path.c_str(), nullptr);
  // Through the trail, so that the trail imports below merge into one.
  if (h == nullptr || import_ledger(h, ledger, true, true) != 0) {
    std::printf("fault-vfs: cannot build the base database\n");
    std::exit(2);
  }
  audit_destroy(h);
  std::vector<uint8_t> bytes = read_file(path);
  remove_database(path);
  return bytes;
}

std::vector<uint8_t> image_of(const std::string& ledger) {
  ledgrove::AuditEngine engine(nullptr, nullptr);
  engine.load_csv(reinterpret_cast<const uint8_t*>(ledger.data()), static_cast<uint32_t>(ledger.size()), true);
  return engine.export_db_bytes();
}

std::vector<Scenario> scenarios(const std::string& path, const std::string& new_ledger,
                                const std::string& spilling_ledger, const std::string& negative_ledger,
                                const std::vector<uint8_t>& image) {
  return {
      {"open", false, true, true,
       [path](AuditHandle*& h) {
         h = audit_create(path.c_str(), kFaultVfsName);
         return Outcome{h != nullptr, h == nullptr};  // no handle, so no message to keep
       }},
      {"import replace", true, true, false, [&](AuditHandle*& h) { return import_call(h, new_ledger, 1, 0); }},
      {"import merge", true, true, false, [&](AuditHandle*& h) { return import_call(h, new_ledger, 0, 0); }},
      // A page cache of a few pages spills the import into the database
      // file before COMMIT, so a fault can strike with the file already
      // changed and only the journal to undo it.
      {"import, spilling", true, true, false,
       [&](AuditHandle*& h) {
         if (audit_query_sql_json(h, "PRAGMA cache_size=4;") == nullptr) return Outcome{false, has_message(h)};
         return import_call(h, spilling_ledger, 1, 0);
       }},
      {"import rejected", false, false, false,
       [&](AuditHandle*& h) { return import_call(h, negative_ledger, 1, AUDIT_E_POLICY); }},
      {"trail import merge", true, true, false,
       [&](AuditHandle*& h) { return import_call(h, new_ledger, 0, 0, true); }},
      {"trail import replace", true, true, false,
       [&](AuditHandle*& h) { return import_call(h, new_ledger, 1, 0, true); }},
      {"trail import rejected", false, false, false,
       [&](AuditHandle*& h) { return import_call(h, negative_ledger, 0, AUDIT_E_POLICY, true); }},
      {"dept totals json", false, true, false,
       [](AuditHandle*& h) { return pointer_call(h, audit_query_dept_totals_json(h)); }},
      {"sql json", false, true, false,
       [](AuditHandle*& h) {
         return pointer_call(h, audit_query_sql_json(h, "SELECT * FROM expenses ORDER BY amount_cents;"));
       }},
      {"total cents", false, true, false, [](AuditHandle*& h) { return number_call(h, audit_query_total_cents(h)); }},
      {"row count", false, true, false, [](AuditHandle*& h) { return number_call(h, audit_query_row_count(h)); }},
      {"image load", false, true, false,
       [&](AuditHandle*& h) {
         const int rc = audit_load_db_bytes(h, image.data(), static_cast<uint32_t>(image.size()));
         return Outcome{rc == 0, (rc == AUDIT_E_SQLITE || rc == AUDIT_E_RESOURCE) && has_message(h)};
       }},
  };
}

}  // namespace
}  // namespace reliability

// Usage: reliability_fault_loop [rows]   (rows of the generated ledgers)
int main(int argc, char** argv) {
  using namespace reliability;
  const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 300;
  install_fault_vfs();
  const std::string dir = make_temp_dir("faults");
  const std::string new_ledger = make_ledger({rows, rows / 2, 2, false});
  const std::string negative_ledger = make_ledger({rows, rows / 2, 3, true});
  const std::string spilling_ledger = make_ledger({rows * 8, rows / 2, 5, false});
  const std::vector<uint8_t> image = image_of(make_ledger({rows / 2, 7, 4, false}));

  // Every call on a database that already holds an audit; the imports
  // also on a file that does not exist yet.
  FaultLoop loop(dir);
  for (const bool empty_start : {false, true}) {
    loop.start_from(empty_start ? std::vector<uint8_t>() : database_with(dir, make_ledger({rows, 0, 1, false})));
    for (const Scenario& s : scenarios(dir + "/audit.db", new_ledger, spilling_ledger, negative_ledger, image)) {
      if (empty_start && std::strstr(s.name, "import") == nullptr) continue;
      loop.run(s);
    }
  }
  remove_tree(dir);
  const Totals& t = loop.totals();
  std::printf(
      "fault-vfs summary: %llu injection points, %llu runs, %llu faults injected, %llu absorbed; "
      "undocumented failures %llu, broken handles %llu, integrity failures %llu, torn states %llu, "
      "data lost %llu, cache changes %llu, leaked handles %llu\n",
      (unsigned long long)t.points, (unsigned long long)t.runs, (unsigned long long)t.injected,
      (unsigned long long)t.absorbed, (unsigned long long)t.undocumented, (unsigned long long)t.broken_handles,
      (unsigned long long)t.integrity_failures, (unsigned long long)t.torn, (unsigned long long)t.data_lost,
      (unsigned long long)t.cache_changed, (unsigned long long)t.leaked_handles);
  return loop.failed ? 1 : 0;
}
