#include "publish/service_lock.hpp"

#include <utility>

#include "util/interrupt.hpp"

namespace velto::publish {

Result<ServiceLockGuard> ServiceLockGuard::Acquire(const ServiceTarget& target,
                                                   std::string_view operation, bool force,
                                                   LockWording wording) {
    const api::Client& client = target.client;
    api::LockResult lock =
        client.AcquireServiceLockWithOptions(target.token, target.serviceID, operation, force);
    if (lock) return ServiceLockGuard(target, std::move(*lock), std::move(wording));

    const api::LockRefusal& refusal = lock.error();
    if (!refusal.holder && util::InterruptRequested())
        (void)client.ReleaseServiceLock(target.token, target.serviceID);
    if (refusal.holder && wording.holderAsUserError)
        return Fail(errors::ServiceLockedError(refusal.holder->LockedBy,
                                               refusal.holder->ExpiresAt.String()));
    return Fail(Error::Wrap("failed to acquire service lock", refusal.error));
}

ServiceLockGuard::ServiceLockGuard(const ServiceTarget& target, api::ServiceLock lock,
                                   LockWording wording)
    : m_target(&target), m_lock(std::move(lock)), m_wording(std::move(wording)) {}

ServiceLockGuard::ServiceLockGuard(ServiceLockGuard&& other) noexcept
    : m_target(other.m_target),
      m_lock(std::move(other.m_lock)),
      m_wording(std::move(other.m_wording)),
      m_held(std::exchange(other.m_held, false)) {}

ServiceLockGuard::~ServiceLockGuard() {
    if (!m_held) return;
    if (m_wording.releasing) m_wording.releasing();
    if (auto released = m_target->client.ReleaseServiceLock(m_target->token, m_target->serviceID);
        !released && m_wording.releaseFailed)
        m_wording.releaseFailed(released.error());
}

}  // namespace velto::publish
