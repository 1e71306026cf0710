#pragma once

#include <string>

#include "api/client.hpp"

namespace velto::publish {

// The service one command works on, with what every request to it needs: the
// client the command built for its run, the API token and the service's id.
// The client is borrowed: it must outlive the target. In a dry run the
// requests that would change the service are not sent (see publish/writes.hpp),
// and the service id is empty when the run would create the service.
struct ServiceTarget {
    const api::Client& client;
    std::string token;
    std::string serviceID;
    bool dryRun = false;
};

}  // namespace velto::publish
