#pragma once

#include <string>

#include "api/client.hpp"

namespace velto::publish {

// The service one command works on, with what every request to it needs: the
// client the command built for its run, the API token and the service's id.
// The client is borrowed: it must outlive the target.
struct ServiceTarget {
    const api::Client& client;
    std::string token;
    std::string serviceID;
};

}  // namespace velto::publish
