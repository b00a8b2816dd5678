// Files and fresh-engine checks shared by the reliability harnesses.
#ifndef LEDGROVE_TESTS_RELIABILITY_HARNESS_UTIL_H_
#define LEDGROVE_TESTS_RELIABILITY_HARNESS_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

// A new empty directory under the system's temporary directory.
std::string make_temp_dir(const char* tag);
void remove_tree(const std::string& dir);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// The database file and every journal SQLite may have left beside it.
void remove_database(const std::string& path);

// What a fresh engine on SQLite's default VFS finds in a database file.
struct FileCheck {
  bool opened = false;
  bool intact = false;  // PRAGMA integrity_check said "ok"
  std::string state;    // the three tables, as dump_state gives them
};
FileCheck check_file(const std::string& path);

}  // namespace reliability

#endif  // LEDGROVE_TESTS_RELIABILITY_HARNESS_UTIL_H_
