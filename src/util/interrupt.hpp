#pragma once

// The process-wide interrupt flag. A signal handler sets it; long-running work
// (transfers in flight, loops over many files) polls it and unwinds, so that
// clean-up such as releasing the service lock still runs before the process
// ends.

#include <chrono>

namespace velto::util {

// Whether an interrupt has been requested.
bool InterruptRequested();
// Record an interrupt caused by the given signal number and return how many
// have been recorded so far, this one included. Async-signal-safe: it only
// touches lock-free atomics, so a signal handler may call it.
int RequestInterrupt(int signal);
// The signal number of the first recorded interrupt, or 0 when none.
int InterruptSignal();
// Wait for `duration`, or less when an interrupt comes first (also one
// that came before the call); return whether the whole time passed.
bool SleepUnlessInterrupted(std::chrono::milliseconds duration);
// Forget any recorded interrupt (tests and re-entrant runs).
void ClearInterrupt();

// Route the user's interrupt (Ctrl-C), the system's termination request and a
// hang-up of the terminal to RequestInterrupt, and ignore writes to a closed
// pipe (a failed write must neither kill the process nor stop its clean-up).
// The first signal asks the run to stop and unwind through its clean-up; a
// second one bounds that clean-up to a few seconds; a third one, or the end
// of that bound, ends the process at once. The exit status is 128 + the
// first signal's number throughout. Call once at start-up.
void InstallInterruptHandlers();

}  // namespace velto::util
