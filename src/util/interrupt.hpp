#pragma once

// The process-wide interrupt flag. A signal handler sets it; long-running work
// (transfers in flight, loops over many files) polls it and unwinds, so that
// clean-up such as releasing the service lock still runs before the process
// ends.

namespace velto::util {

// Whether an interrupt has been requested.
bool InterruptRequested();
// Record an interrupt caused by the given signal number. Async-signal-safe: it
// only stores into lock-free atomics, so a signal handler may call it.
void RequestInterrupt(int signal);
// The signal number of the first recorded interrupt, or 0 when none.
int InterruptSignal();
// Forget any recorded interrupt (tests and re-entrant runs).
void ClearInterrupt();

// Route the user's interrupt (Ctrl-C) and the system's termination request to
// RequestInterrupt; a second one while the run unwinds ends the process at
// once with status 128 + the signal's number. Call once at start-up.
void InstallInterruptHandlers();

}  // namespace velto::util
