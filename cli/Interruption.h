#pragma once

#include "db/dataset/TFDConnection.h"

namespace rowsifter::cli {

// Ctrl+C (SIGINT) and SIGTERM as a stop: the running command's statement is interrupted, it
// rolls back (a backup removes its partial copy), and the tool ends with its message and status
// 130, as the window's "停止" does. A thread of its own waits for the signal, so the engine is
// told from an ordinary thread, not from a signal handler.
//
// Made once, in main, before any other thread; the signals are blocked in every thread from
// then on and go to it alone.
class InterruptOnSignal {
public:
    InterruptOnSignal();
    ~InterruptOnSignal();
    InterruptOnSignal(const InterruptOnSignal &) = delete;
    InterruptOnSignal &operator=(const InterruptOnSignal &) = delete;
};

// The connection of the command that runs, for a signal to interrupt; null when none. Each
// command's database registers itself while it lives.
void followForInterrupts(db::TFDConnection *connection) noexcept;

// Whether a signal asked the tool to stop.
bool interruptRequested() noexcept;

// Inside a catch: when the failure being handled is the stop that a signal asked for, throws it
// again as "interrupted; " and `outcome` (what stands: "the database was not changed"); else
// returns, for the caller to rethrow it as it is.
void rethrowStopped(const char *outcome);

} // namespace rowsifter::cli
