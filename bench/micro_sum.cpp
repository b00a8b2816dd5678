// Summing the row-cents cache: the loop of audit_sum_row_cents_fast over
// 100M entries (800 MB, far beyond any cache) against a plain one-
// accumulator loop and against a plain read of the same memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <ledgrove/audit.h>

#include "bench/micro.h"
#include "capi/row_sum.h"

namespace ledgrove::bench {
namespace {

size_t entries() { return tiny() ? 1000 : 100000000; }

// Amounts whose bytes are never 0xFF, so a memchr for 0xFF reads it all.
const std::vector<int64_t>& amounts() {
  static const std::vector<int64_t> data = [] {
    std::vector<int64_t> v(entries());
    uint64_t x = 88172645463325252ULL;
    for (int64_t& a : v) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      a = static_cast<int64_t>(x & 0x7F7F7F7F7FULL);
    }
    return v;
  }();
  return data;
}

void set_bytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * sizeof(int64_t)));
}

void BM_SumFast(benchmark::State& state) {
  const std::vector<int64_t>& v = amounts();
  for (auto _ : state) benchmark::DoNotOptimize(sum_cents_wrapping(v.data(), v.size()));
  set_bytes(state, v.size());
}
BENCHMARK(BM_SumFast)->Unit(benchmark::kMillisecond);

// One accumulator, one add after the other, as a first attempt would be.
__attribute__((noinline)) int64_t plain_sum(const int64_t* p, size_t n) {
  uint64_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    total += static_cast<uint64_t>(p[i]);
    benchmark::ClobberMemory();  // keeps the compiler from splitting the chain
  }
  return static_cast<int64_t>(total);
}

void BM_SumPlainLoop(benchmark::State& state) {
  const std::vector<int64_t>& v = amounts();
  for (auto _ : state) benchmark::DoNotOptimize(plain_sum(v.data(), v.size()));
  set_bytes(state, v.size());
}
BENCHMARK(BM_SumPlainLoop)->Unit(benchmark::kMillisecond);

// The bandwidth ceiling: the C library's vectorised memchr for a byte that
// never occurs reads every byte and does nothing else.
void BM_MemoryRead(benchmark::State& state) {
  const std::vector<int64_t>& v = amounts();
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(v.data(), 0xFF, v.size() * sizeof(int64_t)));
  }
  set_bytes(state, v.size());
}
BENCHMARK(BM_MemoryRead)->Unit(benchmark::kMillisecond);

// The exported entry point on the cache of a real import, which fits in
// the processor's caches: what a call costs beyond the loop.
void BM_SumEntryPoint(benchmark::State& state) {
  const std::string& ledger = shared_ledger(100000);
  AuditHandle* h = audit_create(nullptr, nullptr);
  AuditLoadResult result{};
  audit_load_csv(h, reinterpret_cast<const uint8_t*>(ledger.data()),
                 static_cast<uint32_t>(ledger.size()), 1, &result);
  for (auto _ : state) benchmark::DoNotOptimize(audit_sum_row_cents_fast(h));
  set_bytes(state, audit_row_cents_count(h));
  audit_destroy(h);
}
BENCHMARK(BM_SumEntryPoint);

}  // namespace
}  // namespace ledgrove::bench
