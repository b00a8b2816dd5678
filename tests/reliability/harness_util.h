// Files and fresh-engine checks shared by the reliability harnesses.
#ifndef LEDGROVE_TESTS_RELIABILITY_HARNESS_UTIL_H_
#define LEDGROVE_TESTS_RELIABILITY_HARNESS_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include <ledgrove/audit.h>

namespace reliability {

// A new empty directory under the system's temporary directory.
std::string make_temp_dir(const char* tag);
void remove_tree(const std::string& dir);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// The database file and every journal SQLite may have left beside it.
void remove_database(const std::string& path);

// Imports `ledger` with audit_load_csv, or with audit_import_ledger (and
// its trail) when `trail` is set. Returns 0 on success, else the call's
// negative failure value.
int import_ledger(AuditHandle* h, const std::string& ledger, bool replace, bool trail);

// The audit trail's tables, without the import times (they follow the
// clock); missing tables read as empty.
std::string dump_trail(AuditHandle* h);
// The engine's tables and the trail's: all an import may change.
std::string dump_all(AuditHandle* h);

// What a fresh engine on SQLite's default VFS finds in a database file.
struct FileCheck {
  bool opened = false;
  bool intact = false;  // PRAGMA integrity_check said "ok"
  std::string state;    // the engine's and the trail's tables, as dump_all gives them
};
FileCheck check_file(const std::string& path);

}  // namespace reliability

#endif  // LEDGROVE_TESTS_RELIABILITY_HARNESS_UTIL_H_
