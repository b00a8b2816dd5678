// A progress bar on standard error for long imports.
#ifndef LEDGROVE_CLI_PROGRESS_BAR_H_
#define LEDGROVE_CLI_PROGRESS_BAR_H_

#include <cstdint>

#include "engine/audit_engine.h"

namespace ledgrove::cli {

// Ledgers below this size import too fast for a bar to be worth drawing.
inline constexpr uint64_t kProgressMinBytes = 8u << 20;

// Draws "[#####.....]  42%  12/29 MiB" on standard error while the engine
// imports, and erases it when destroyed. Attaches itself only when
// standard error is a terminal and the ledger is large; otherwise it does
// nothing at all, so piped and logged output stays clean.
class ProgressBar {
 public:
  ProgressBar(AuditEngine& engine, uint64_t ledger_bytes);
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar();

 private:
  static void on_progress(uint64_t done, uint64_t total, void* user);
  void draw(uint64_t done, uint64_t total);

  AuditEngine& engine;
  bool attached = false;
  int last_percent = -1;
};

}  // namespace ledgrove::cli

#endif  // LEDGROVE_CLI_PROGRESS_BAR_H_
