// A wrapper VFS over SQLite's default one that fails chosen I/O calls.
//
// Registered (not as the default) under kFaultVfsName; an engine uses it
// when that name is given as its `vfs`. Every read, write, truncate and
// sync of every file opened through it, and every file deletion, is
// counted per kind; when armed, the Nth call of one kind fails with the
// given SQLite error code, once or from then on until disarmed. Syncs
// succeed without reaching the disk: the loops test SQLite's and the
// engine's handling of failing calls, not the disk.
#ifndef LEDGROVE_TESTS_RELIABILITY_FAULT_VFS_H_
#define LEDGROVE_TESTS_RELIABILITY_FAULT_VFS_H_

#include <cstdint>

namespace reliability {

inline constexpr const char* kFaultVfsName = "ledgrove-fault";

enum class IoKind { kRead, kWrite, kTruncate, kSync, kDelete };
inline constexpr int kIoKinds = 5;
const char* io_kind_name(IoKind kind);

// The I/O error SQLite's own VFS reports for a failed call of this kind.
int io_error_code(IoKind kind);

// Registers the VFS once; later calls do nothing.
void install_fault_vfs();

// Calls of each kind since the last reset.
void reset_io_counts();
uint64_t io_count(IoKind kind);

// Fails call number `nth` (1-based, counted from the last reset) of
// `kind` with `error`, and with `persistent` every later one too.
void arm_fault(IoKind kind, uint64_t nth, int error, bool persistent);
void disarm_fault();
// Calls failed since the last arm.
uint64_t faults_injected();

}  // namespace reliability

#endif  // LEDGROVE_TESTS_RELIABILITY_FAULT_VFS_H_
