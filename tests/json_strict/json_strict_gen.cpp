// Writes random hostile values through the strict JSON writer, one per
// line, for check_json_strict.py to read back with Python's json module:
//   s <input bytes in hex> <JSON string>
//   d <the double's 64 bits in hex> <JSON number or null>
// Usage: json_strict_gen <seed> <count>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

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
  return 0;
}
