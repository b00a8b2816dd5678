// Progress and log hooks that forward the engine's calls to JavaScript.
// They are plain C functions so that no function pointer has to be made
// from JavaScript at run time.
#include "web/native/web_platform.h"

#include <emscripten.h>

EM_JS(void, forward_progress, (double done, double total), {
  if (Module.ledgroveProgress) Module.ledgroveProgress(done, total);
});

EM_JS(void, forward_log, (int level, const char* message), {
  if (Module.ledgroveLog) Module.ledgroveLog(level, UTF8ToString(message));
});

static void progress_hook(uint64_t done, uint64_t total, void* user) {
  (void)user;
  forward_progress((double)done, (double)total);
}

static void log_hook(int32_t level, const char* message, void* user) {
  (void)user;
  forward_log(level, message);
}

EMSCRIPTEN_KEEPALIVE uintptr_t ledgrove_web_progress_hook(void) { return (uintptr_t)&progress_hook; }

EMSCRIPTEN_KEEPALIVE uintptr_t ledgrove_web_log_hook(void) { return (uintptr_t)&log_hook; }
