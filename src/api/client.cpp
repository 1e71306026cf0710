#include "api/client.hpp"

#include <cstdlib>

namespace velto::api {

Client NewClient(RetryPolicy retry) {
    const char* env = std::getenv("VELTO_API_URL");
    std::string base = env && *env ? env : std::string(kDefaultBaseURL);
    // Exactly one trailing slash goes: "https://x/api//" keeps one.
    if (base.ends_with('/')) base.pop_back();
    return Client(std::move(base), Limits{}, std::move(retry));
}

}  // namespace velto::api
