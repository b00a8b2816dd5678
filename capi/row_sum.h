// The summing loop behind audit_sum_row_cents_fast, in a header of its own
// so that the benchmarks can run it over arrays larger than any import.
#ifndef LEDGROVE_CAPI_ROW_SUM_H_
#define LEDGROVE_CAPI_ROW_SUM_H_

#include <cstddef>
#include <cstdint>

namespace ledgrove {

// Sum of p[0..n), wrapping around modulo 2^64.
inline int64_t sum_cents_wrapping(const int64_t* p, size_t n) noexcept {
  // Eight independent partial sums keep the adds off one dependency chain;
  // unsigned arithmetic wraps around as the result is defined to.
  uint64_t lanes[8] = {};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (size_t k = 0; k < 8; ++k) lanes[k] += static_cast<uint64_t>(p[i + k]);
  }
  uint64_t total = 0;
  for (uint64_t lane : lanes) total += lane;
  for (; i < n; ++i) total += static_cast<uint64_t>(p[i]);
  return static_cast<int64_t>(total);
}

}  // namespace ledgrove

#endif  // LEDGROVE_CAPI_ROW_SUM_H_
