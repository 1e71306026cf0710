#include "publish/service_lock.hpp"

#include <algorithm>
#include <utility>

#include "console/escape.hpp"
#include "product/user_errors.hpp"
#include "util/interrupt.hpp"

namespace velto::publish {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstPoll = std::chrono::seconds(1);
constexpr milliseconds kLongestPoll = std::chrono::seconds(10);

// What to do about a lock that this token may hold itself: a run whose lock
// answer was lost leaves it held until it expires, and the next run finds it
// held by its own token.
constexpr const char* kMayBeHeldAfterLostAnswer =
    "The lock may now be held by this token; if no other job uses this token, run again with "
    "--force-lock to take it over";
constexpr const char* kHeldByThisToken =
    "The holder may be an earlier run with this token; if no other job uses this token, use "
    "--force-lock to take the lock over, else --wait-lock 10m to wait for it";

bool sameHolder(const api::ServiceLock& a, const api::ServiceLock& b) {
    return a.LockedBy == b.LockedBy && a.ExpiresAt == b.ExpiresAt;
}

}  // namespace

Result<ServiceLockGuard> ServiceLockGuard::Acquire(const ServiceTarget& target,
                                                   std::string_view operation, bool force,
                                                   LockOptions options, Reporter& out,
                                                   milliseconds wait) {
    ServiceWriter& writer = target.writer;
    const Clock::time_point deadline = Clock::now() + wait;
    milliseconds poll = kFirstPoll;
    std::optional<api::ServiceLock> shown;
    for (;;) {
        api::LockResult lock =
            writer.AcquireServiceLockWithOptions(target.token, target.serviceID, operation, force);
        if (lock) return ServiceLockGuard(target, std::move(*lock), out);
        const api::LockRefusal& refusal = lock.error();
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (!refusal.holder || left <= milliseconds(0) || util::InterruptRequested())
            return Fail(refused(target, refusal, options));
        if (!shown || !sameHolder(*shown, *refusal.holder)) {
            out.waitingForLock(*refusal.holder, left);
            shown = *refusal.holder;
        }
        if (!util::SleepUnlessInterrupted(std::min(poll, left)))
            return Fail(Error::Wrap("failed to acquire service lock",
                                    Error("interrupted while waiting for the lock")));
        poll = std::min(poll * 2, kLongestPoll);
    }
}

Error ServiceLockGuard::refused(const ServiceTarget& target, const api::LockRefusal& refusal,
                                const LockOptions& options) {
    const bool interrupted = util::InterruptRequested();
    if (!refusal.holder && interrupted)
        (void)target.writer.ReleaseServiceLock(target.token, target.serviceID);
    // A lock this token may hold is not given back here: another job may
    // share the token and hold it rightly. The user, who knows, is told how
    // to take it over instead.
    const char* suggestion = nullptr;
    if (refusal.holder && api::HeldByToken(*refusal.holder, target.token))
        suggestion = kHeldByThisToken;
    else if (!refusal.holder && refusal.mayBeHeld && !interrupted)
        suggestion = kMayBeHeldAfterLostAnswer;
    Error error =
        refusal.holder && options.holderAsUserError
            ? product::ServiceLockedError(console::EscapeControls(refusal.holder->LockedBy),
                                          refusal.holder->ExpiresAt.String())
            : Error::Wrap("failed to acquire service lock", refusal.error);
    if (!suggestion) return error;
    // The whole text is the message, so that it reads as it does without
    // the suggestion.
    return Error::User(error.text(), suggestion);
}

std::string_view lockSuggestion(const Error& error) {
    if (!error.isUserError()) return {};
    for (std::string_view suggestion : {kHeldByThisToken, kMayBeHeldAfterLostAnswer})
        if (error.suggestion() == suggestion) return suggestion;
    return {};
}

bool refusedForHolder(const Error& error) {
    if (error.isUserError() && error.suggestion() == kHeldByThisToken) return true;
    // A refusal for someone else's lock carries no suggestion of its own, and
    // the commands flatten it into their own words; the lock's texts are
    // fixed, so they tell it apart: "Service is locked by ..." where the
    // holder is a user error, "service is locked by ..." where it is wrapped.
    const std::string& text = error.text();
    return text.find(": Service is locked by ") != std::string::npos ||
           text.find("failed to acquire service lock: service is locked by ") != std::string::npos;
}

ServiceLockGuard::ServiceLockGuard(const ServiceTarget& target, api::ServiceLock lock,
                                   Reporter& out)
    : m_target(&target), m_lock(std::move(lock)), m_out(&out) {}

ServiceLockGuard::ServiceLockGuard(ServiceLockGuard&& other) noexcept
    : m_target(other.m_target),
      m_lock(std::move(other.m_lock)),
      m_out(other.m_out),
      m_held(std::exchange(other.m_held, false)) {}

ServiceLockGuard::~ServiceLockGuard() {
    if (!m_held) return;
    m_out->releasingLock();
    if (auto released = m_target->writer.ReleaseServiceLock(m_target->token, m_target->serviceID);
        !released)
        m_out->lockReleaseFailed(released.error());
}

}  // namespace velto::publish
