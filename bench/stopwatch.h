// Wall-clock and CPU time of one timed part of a benchmark program,
// reported as `key=value` lines on standard error.
#ifndef LEDGROVE_BENCH_STOPWATCH_H_
#define LEDGROVE_BENCH_STOPWATCH_H_

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ledgrove::bench {

class Stopwatch {
 public:
  Stopwatch() { restart(); }

  void restart() {
    wall_start = std::chrono::steady_clock::now();
    cpu_start = cpu_now();
  }

  // Prints `<name>=<wall seconds>` and `<name>_cpu=<CPU seconds>`.
  void report(const char* name) const {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    std::fprintf(stderr, "%s=%.6f\n%s_cpu=%.6f\n", name, wall, name, cpu_now() - cpu_start);
  }

 private:
  static double cpu_now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }

  std::chrono::steady_clock::time_point wall_start;
  double cpu_start = 0;
};

}  // namespace ledgrove::bench

#endif  // LEDGROVE_BENCH_STOPWATCH_H_
