/*
 * Draws a one-line import progress bar on standard error, driven by the engine's progress
 * callback. The constructor registers the static on_progress trampoline, with this object as the
 * user pointer, only when the ledger is at least kProgressMinBytes and standard error is a
 * terminal. The destructor removes the callback and erases the line. draw redraws only when the
 * whole percentage changes, which it tracks in last_percent.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace ledgrove::cli {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

ProgressBar::ProgressBar(AuditEngine& audit_engine, uint64_t ledger_bytes) : engine(audit_engine) {
  if (ledger_bytes < kProgressMinBytes || ::isatty(STDERR_FILENO) != 1) return;
  engine.set_progress_callback(&ProgressBar::on_progress, this);
  attached = true;
}

ProgressBar::~ProgressBar() {
  if (!attached) return;
  engine.set_progress_callback(nullptr, nullptr);
  // Erase the bar so that what follows starts on a clean line.
  std::fprintf(stderr, "\r\x1b[2K");
  std::fflush(stderr);
}

void ProgressBar::on_progress(uint64_t done, uint64_t total, void* user) {
  static_cast<ProgressBar*>(user)->draw(done, total);
}

void ProgressBar::draw(uint64_t done, uint64_t total) {
  if (total == 0) return;
  const int percent = static_cast<int>(done * 100 / total);
  if (percent == last_percent) return;
  last_percent = percent;
  char bar[kBarWidth + 1];
  // At 42 percent, 42 * 30 / 100 gives 12, so 12 of the 30 cells are '#'.
  const int filled = percent * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\rimporting [%s] %3d%%  %llu/%llu MiB", bar, percent,
               static_cast<unsigned long long>(done >> 20),
               static_cast<unsigned long long>(total >> 20));
  std::fflush(stderr);
}

}  // namespace ledgrove::cli
