/*
 * Helpers shared by the reliability harnesses: temporary directories, whole-file reads and writes,
 * removal of a database with its journals, imports through either import call, and text dumps of
 * the engine's and the trail's tables. check_file ties these together: it opens the file with a
 * fresh engine on the default VFS, runs the integrity check and dumps the state, so a caller can
 * compare files by their dumped text.
 */
#include "tests/reliability/harness_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <ledgrove/audit.h>

#include "fuzz/state_dump.h"

namespace reliability {

std::string make_temp_dir(const char* tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string("ledgrove-") + tag + "-XXXXXX")).string();
  // mkdtemp replaces the trailing XXXXXX in place, so `pattern` becomes the directory's name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

void remove_tree(const std::string& dir) {
  std::error_code ignored;
  // Errors are ignored, so removing a missing tree does nothing.
  std::filesystem::remove_all(dir, ignored);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void remove_database(const std::string& path) {
  // std::remove's result is ignored, so files that are not there are skipped without error.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

int import_ledger(AuditHandle* h, const std::string& ledger, bool replace, bool trail) {
  const auto* data = reinterpret_cast<const uint8_t*>(ledger.data());
  const auto len = static_cast<uint32_t>(ledger.size());
  if (!trail) return audit_load_csv(h, data, len, replace ? 1 : 0, nullptr);
  // Mode 0 replaces; AUDIT_IMPORT_APPEND merges.
  const int64_t id = audit_import_ledger(h, data, len, "ledger.csv", replace ? 0 : AUDIT_IMPORT_APPEND, nullptr);
  // A positive import id maps to 0; any other value is returned as it is.
  return id > 0 ? 0 : static_cast<int>(id);
}

std::string dump_trail(AuditHandle* h) {
  return fuzzing::dump_table(h,
                             "SELECT import_id, ledger_name, ledger_bytes, ledger_sha256, mode, "
                             "forced, rows_read, rows_stored, duplicate_ids, bad_cols, "
                             "dropped_amounts, multi_line, replaced_earlier, quoted_comma, "
                             "policy_violations, sum_cents, max_cents, policy_version "
                             "FROM imports ORDER BY import_id;") +
         "\n" +
         fuzzing::dump_table(h, "SELECT * FROM rows_not_stored ORDER BY import_id, row_number;") +
         "\n" + fuzzing::dump_table(h, "SELECT * FROM expense_imports ORDER BY entry_id;");
}

std::string dump_all(AuditHandle* h) { return fuzzing::dump_state(h) + "\n" + dump_trail(h); }

FileCheck check_file(const std::string& path) {
  FileCheck check;
  AuditHandle* h = audit_create(path.c_str(), nullptr);
  // A handle that cannot be created leaves opened and intact false and state empty.
  if (h == nullptr) return check;
  check.opened = true;
  const char* verdict = audit_query_sql_json(h, "PRAGMA integrity_check;");
  // Only this exact JSON text counts as intact; any other result, or none, does not.
  check.intact = verdict != nullptr &&
                 std::string(verdict) == "{\"columns\":[\"integrity_check\"],\"rows\":[[\"ok\"]]}";
  // Dumped even when the check failed, so callers still see what the file holds.
  check.state = dump_all(h);
  audit_destroy(h);
  return check;
}

}  // namespace reliability
