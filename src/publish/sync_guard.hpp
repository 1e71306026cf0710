#pragma once

// The checks that stand between a publish and the platform when the
// project asks for them: how much one run may delete, and which pages
// someone else changed on the platform since this machine last published.
// They decide, and say why; the pipeline runs them before it takes the lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::publish {

// The most deletions one publish may make: a count, or a share (in whole
// percent) of the pages and assets the service holds.
struct DeletionLimit {
    std::uint64_t amount = 0;
    bool percent = false;

    friend bool operator==(const DeletionLimit&, const DeletionLimit&) = default;
};

// Read "N" or "N%" (N at most 100). Fail with the reason alone, for the
// caller to name where the text came from.
Result<DeletionLimit> parseDeletionLimit(std::string_view text);

// The number of deletions `limit` allows on a service holding `held` pages
// and assets: a share is rounded down.
std::uint64_t allowedDeletions(const DeletionLimit& limit, std::uint64_t held);

// Refuse a run that would delete more pages and assets than `limit` allows
// on a service holding `held` of them, with an error that says how many,
// the limit, and the first few paths (pages first, then assets).
Status checkDeletions(const DeletionLimit& limit, std::uint64_t held,
                      const std::vector<std::string>& pages,
                      const std::vector<std::string>& assets);

}  // namespace velto::publish
