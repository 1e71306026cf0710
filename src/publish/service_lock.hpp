#pragma once

#include <string_view>

#include "api/client.hpp"

namespace velto::publish {

// Ask for the service's lock for `operation`. When the request failed because
// the user interrupted the run, the platform may still have granted the lock
// before the answer was cut short; give it back (the release is never
// cancelled and its outcome is not reported), so that an interrupt never
// leaves the service locked until it expires.
api::LockResult acquireServiceLock(const api::Client& client, std::string_view token,
                                   std::string_view serviceID, std::string_view operation,
                                   bool force);

}  // namespace velto::publish
