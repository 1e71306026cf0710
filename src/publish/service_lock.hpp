#pragma once

// The platform's lock on a service, held for the scope of one command's
// changes.
//
// Why a guard: the lock must be given back on every way out of the work
// (a failed step, an early "nothing to do", an interrupt), and after the
// work's own last line, so that the output reads in the order things
// happened. The release request is never cancelled by an interrupt, and its
// failure only warns: the work's outcome is what the command reports.

#include <chrono>
#include <string_view>

#include "api/client.hpp"
#include "errors/errors.hpp"
#include "publish/reporter.hpp"
#include "publish/service_target.hpp"

namespace velto::publish {

// How one command takes the lock.
struct LockOptions {
    // Report a lock held by someone else as the user error that suggests
    // --force-lock, instead of "failed to acquire service lock: <cause>".
    bool holderAsUserError = false;
};

// The suggestion of a lock refusal (the lock held by someone else or by this
// token, or a lock answer lost on the way), or "" for any other error. A
// command that flattens the pipeline's errors keeps this one suggestion:
// without it the user learns neither how to wait for the lock nor how to
// tell a stale lock of their own from someone else's.
std::string_view lockSuggestion(const Error& error);

// True when `error` is the refusal of a lock that a holder the platform
// named has (another job's, or one sharing this token): a run that can
// simply be tried again later, which --exit-code tells apart.
bool refusedForHolder(const Error& error);

// What a job told to tell a lock refusal apart (--exit-code) is offered: a
// job that runs beside ours lets go in minutes, so waiting comes first.
inline constexpr std::string_view kWaitForLockSuggestion =
    "Run again with --wait-lock 10m to wait for the lock, or with --force-lock to take it over";

class ServiceLockGuard {
public:
    // Take the service's lock for `operation` (taking it over from another
    // holder with `force`). When the request failed because the user
    // interrupted the run, the platform may still have granted the lock
    // before the answer was cut short: give it back at once, so that an
    // interrupt never leaves the service locked until it expires. Fail with
    // "failed to acquire service lock: <cause>", or with the service-locked
    // user error as the options say. The reporter is told of a wait, of the
    // release and of a failed release; it and the target must outlive the
    // guard.
    //
    // With a `wait`, a lock held by someone else is asked for again (after
    // 1 s, then twice as long each time up to 10 s) until it is granted or
    // the wait is over; then the last refusal counts. Only the refusal of a
    // held lock is waited out: any other failure ends at once, and the
    // request itself is never repeated after a failure of its own. An
    // interrupt ends the wait with "failed to acquire service lock:
    // interrupted while waiting for the lock", nothing held.
    //
    // A lock that this token may hold itself (the answer to the request was
    // lost after it went out, or the holder the platform names is this
    // token) is not given back, since two jobs may share one token: the
    // error, worded as above, is then a user error whose suggestion says how
    // to take the lock over (see lockSuggestion).
    static Result<ServiceLockGuard> Acquire(const ServiceTarget& target, std::string_view operation,
                                            bool force, LockOptions options, Reporter& out,
                                            std::chrono::milliseconds wait = {});

    ServiceLockGuard(ServiceLockGuard&& other) noexcept;
    ServiceLockGuard& operator=(ServiceLockGuard&&) = delete;
    ServiceLockGuard(const ServiceLockGuard&) = delete;
    ServiceLockGuard& operator=(const ServiceLockGuard&) = delete;
    // Release the lock.
    ~ServiceLockGuard();

    // The lock the platform granted.
    const api::ServiceLock& lock() const { return m_lock; }

private:
    ServiceLockGuard(const ServiceTarget& target, api::ServiceLock lock, Reporter& out);
    // The error for a refused request, after giving back a lock that an
    // interrupted request may have won.
    static Error refused(const ServiceTarget& target, const api::LockRefusal& refusal,
                         const LockOptions& options);

    const ServiceTarget* m_target;
    api::ServiceLock m_lock;
    Reporter* m_out;
    bool m_held = true;
};

}  // namespace velto::publish
