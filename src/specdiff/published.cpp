/*
 * Gets a service's specification in two steps: its record through the client, then a plain GET of
 * the storage URL in that record. A failure in either step returns at once under that step's own
 * prefix.
 */
#include "specdiff/published.hpp"

#include <fmt/format.h>

#include "api/transport.hpp"

namespace velto::specdiff {

Result<std::optional<PublishedSpec>> FetchPublishedSpec(const api::Client& client,
                                                        std::string_view token,
                                                        std::string_view serviceID,
                                                        std::size_t maxBytes) {
    auto record = client.GetServiceApiSpec(token, serviceID);
    if (!record) return Fail(Error::Wrap("failed to get existing API spec", record.error()));
    // No record is a success holding an empty optional, so a caller has to test both layers.
    if (!*record) return std::optional<PublishedSpec>{};
    constexpr std::string_view kFailed = "failed to download the published API spec";
    api::Limits limits;
    limits.maxAnswerBytes = maxBytes;
    api::Request request;
    request.method = "GET";
    request.url = (*record)->StorageURL;
    auto answer = api::Perform(request, limits);
    if (!answer) return Fail(Error::Wrap(kFailed, answer.error().cause));
    if (answer->status < 200 || answer->status > 299)
        return Fail(fmt::format("{}: status {}", kFailed, answer->status));
    // The record is moved from only here, after its URL has been used.
    return std::optional<PublishedSpec>{
        PublishedSpec{std::move(**record), std::move(answer->body)}};
}

}  // namespace velto::specdiff
