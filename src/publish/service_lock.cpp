#include "publish/service_lock.hpp"

#include "util/interrupt.hpp"

namespace velto::publish {

api::LockResult acquireServiceLock(const api::Client& client, std::string_view token,
                                   std::string_view serviceID, std::string_view operation,
                                   bool force) {
    api::LockResult lock = client.AcquireServiceLockWithOptions(token, serviceID, operation, force);
    if (lock.error && !lock.lock && util::InterruptRequested())
        (void)client.ReleaseServiceLock(token, serviceID);
    return lock;
}

}  // namespace velto::publish
