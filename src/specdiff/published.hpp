#pragma once

// The API specification a service has published: its record on the
// platform and the file's text, read from where the platform stores it.
// Only reads: no lock, no write.

#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "api/records.hpp"
#include "errors/errors.hpp"

namespace velto::specdiff {

struct PublishedSpec {
    api::ApiSpec record;
    std::string text;
};

// The service's specification, or none when it has none. The file is read
// from its storage URL without the token: what is stored there is public,
// and the token is for the API alone. Fail with "failed to get existing API
// spec: <cause>", "failed to download the published API spec: <cause>" or
// "failed to download the published API spec: status <code>".
Result<std::optional<PublishedSpec>> FetchPublishedSpec(const api::Client& client,
                                                        std::string_view token,
                                                        std::string_view serviceID,
                                                        std::size_t maxBytes);

}  // namespace velto::specdiff
