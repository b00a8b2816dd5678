// Entry point of the microbenchmarks: Google Benchmark's own flags, plus
// --tiny for the smoke test that keeps them building and running.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

#include "bench/ledger_gen.h"
#include "bench/micro.h"

namespace ledgrove::bench {
namespace {
bool g_tiny = false;
}  // namespace

bool tiny() { return g_tiny; }

const std::string& shared_ledger(size_t rows) {
  static std::map<size_t, std::string> ledgers;
  if (g_tiny) rows = 50;
  auto found = ledgers.find(rows);
  if (found == ledgers.end()) {
    LedgerOptions options;
    options.rows = rows;
    options.seed = 7;
    found = ledgers.emplace(rows, make_ledger(options)).first;
  }
  return found->second;
}

}  // namespace ledgrove::bench

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tiny") == 0) {
      ledgrove::bench::g_tiny = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
