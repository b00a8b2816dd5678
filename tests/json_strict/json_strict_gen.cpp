// Writes random hostile values through the strict JSON writer, one per
// line, for check_json_strict.py to read back with Python's json module:
//   s <input bytes in hex> <JSON string>
//   d <the double's 64 bits in hex> <JSON number or null>
// then stores such values in a table (a text, a blob and a real per row),
// prints each row as it was bound, and the table as audit_query_json
// returns it:
//   r <text in hex> <blob in hex> <the real's 64 bits in hex>
//   q <JSON of SELECT t, b, r FROM v ORDER BY rowid>
// Usage: json_strict_gen <seed> <count>
#include <ledgrove/audit.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "capi/audit_handle.h"
#include "engine/json_strict.h"

namespace {

std::string hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

// Bytes drawn mostly from the troublesome places: controls, quote and
// backslash, the high half, and pieces of valid multi-byte sequences.
std::string random_bytes(std::mt19937_64& rng) {
  static const char* const kPieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                        "\xED\x9F\xBF", "\xEE\x80\x80", "\xF4\x8F\xBF\xBF",
                                        "\"", "\\", "/"};
  std::string s;
  const size_t length = rng() % 24;
  while (s.size() < length) {
    switch (rng() % 5) {
      case 0: s += static_cast<char>(rng() % 0x20); break;
      case 1: s += static_cast<char>(0x80 + rng() % 0x80); break;
      case 2: s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])]; break;
      case 3: s += static_cast<char>(0x20 + rng() % 0x60); break;
      default: s += static_cast<char>(rng() % 0x100);
    }
  }
  return s;
}

// Doubles from random bit patterns (so NaNs, infinities, subnormals and
// 17-digit values all occur) and from ratios of small integers.
double random_double(std::mt19937_64& rng) {
  switch (rng() % 3) {
    case 0: {
      const uint64_t bits = rng();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case 1: return static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000) / 1000.0;
    default: return static_cast<double>(rng() % 1000) / static_cast<double>(1 + rng() % 999);
  }
}

std::string bits_hex(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// Binds every value exactly as drawn, so the JSON can be checked against
// the values themselves. SQLite stores a NaN as NULL.
bool print_table(std::mt19937_64& rng, long rows) {
  AuditHandle* h = audit_create(nullptr, nullptr);
  sqlite3* db = h->engine.connection();
  sqlite3_exec(db, "CREATE TABLE v(t, b, r);", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO v VALUES (?1, ?2, ?3);", -1, &insert, nullptr);
  for (long i = 0; i < rows; ++i) {
    const std::string text = random_bytes(rng);
    const std::string blob = random_bytes(rng);
    const double real = random_double(rng);
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 3, real);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    std::printf("r %s %s %s\n", hex(text).c_str(), hex(blob).c_str(), bits_hex(real).c_str());
  }
  sqlite3_finalize(insert);
  const char* json = audit_query_json(h, "SELECT t, b, r FROM v ORDER BY rowid;", nullptr, 0);
  if (json != nullptr) std::printf("q %s\n", json);
  else std::fprintf(stderr, "json_strict_gen: %s\n", audit_last_error(h));
  audit_destroy(h);
  return json != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: json_strict_gen <seed> <count>\n");
    return 2;
  }
  std::mt19937_64 rng(std::strtoull(argv[1], nullptr, 10));
  const long count = std::strtol(argv[2], nullptr, 10);
  for (long i = 0; i < count; ++i) {
    const std::string bytes = random_bytes(rng);
    std::string json;
    ledgrove::append_json_string_strict(json, bytes);
    std::printf("s %s %s\n", hex(bytes).c_str(), json.c_str());

    const double v = random_double(rng);
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    json.clear();
    ledgrove::append_json_double(json, v);
    std::printf("d %016llx %s\n", static_cast<unsigned long long>(bits), json.c_str());
  }
  return print_table(rng, count / 10 + 1) ? 0 : 1;
}
