/* Platform entry points of the WebAssembly build, called by the module's
 * JavaScript (web/src/). Not part of the library's C interface. */
#ifndef LEDGROVE_WEB_NATIVE_WEB_PLATFORM_H_
#define LEDGROVE_WEB_NATIVE_WEB_PLATFORM_H_

#include <stdint.h>

/* Registers the SQLite VFS "opfs-sahpool" over the access-handle pool that
 * the JavaScript side has opened (Module.ledgroveOpfsPool). Returns 0, or
 * an SQLite result code. Registering twice is harmless. */
int ledgrove_web_register_opfs(void);

/* A progress hook for audit_set_progress_callback that hands each call to
 * Module.ledgroveProgress(done, total). Returns the function's address. */
uintptr_t ledgrove_web_progress_hook(void);

/* A log hook for audit_set_log_callback that hands each message to
 * Module.ledgroveLog(level, message). Returns the function's address. */
uintptr_t ledgrove_web_log_hook(void);

#endif /* LEDGROVE_WEB_NATIVE_WEB_PLATFORM_H_ */
