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
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

void remove_tree(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void remove_database(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
}

FileCheck check_file(const std::string& path) {
  FileCheck check;
  AuditHandle* h = audit_create(path.c_str(), nullptr);
  if (h == nullptr) return check;
  check.opened = true;
  const char* verdict = audit_query_sql_json(h, "PRAGMA integrity_check;");
  check.intact = verdict != nullptr &&
                 std::string(verdict) == "{\"columns\":[\"integrity_check\"],\"rows\":[[\"ok\"]]}";
  check.state = fuzzing::dump_state(h);
  audit_destroy(h);
  return check;
}

}  // namespace reliability
