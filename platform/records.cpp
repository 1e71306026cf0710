/*
 * Turns stored rows into the JSON objects sent to clients, and supplies the clock and time format
 * they use. Times are kept as whole Unix seconds and pass through FormatTime() on their way out,
 * so clients see RFC 3339 text instead of numbers.
 */
#include "records.hpp"

#include <chrono>

#include "crypto.hpp"
#include "util/time.hpp"

namespace velto::platform {

// The fingerprint is taken from the stored digest, so the label can tell tokens of one
// organization apart without holding the token itself.
std::string Identity::holderName() const {
    return org.name + " (token " + TokenFingerprint(tokenDigest) + ")";
}

std::int64_t NowSeconds() {
    using namespace std::chrono;
    // The cast drops the fraction of a second: 12.9 seconds counts as 12.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatTime(std::int64_t unixSeconds) {
    return util::FormatRFC3339(util::Time{unixSeconds, 0, 0});
}

Json ToJson(const ServiceRow& s) {
    return {{"id", s.id},
            {"organizationId", s.organizationId},
            {"name", s.name},
            {"slug", s.slug},
            {"description", s.description},
            {"repository", s.repository},
            {"tags", s.tags},
            {"links", s.links},
            {"metadata", s.metadata},
            {"config", s.config},
            {"createdAt", FormatTime(s.createdAt)},
            {"updatedAt", FormatTime(s.updatedAt)}};
}

// The row's holderKey, which the server compares to decide who may write, is left out; clients see
// lockedBy instead.
Json ToJson(const LockRow& l) {
    return {{"serviceId", l.serviceId},
            {"lockedBy", l.lockedBy},
            {"lockedAt", FormatTime(l.lockedAt)},
            {"expiresAt", FormatTime(l.expiresAt)},
            {"operation", l.operation}};
}

Json ToJson(const PageRow& p) {
    return {{"filePath", p.filePath}, {"title", p.title},
            {"order", p.order},       {"storageUrl", p.storageUrl},
            {"hash", p.hash},         {"updatedAt", FormatTime(p.updatedAt)}};
}

Json ToJson(const AssetRow& a) {
    return {{"path", a.path},
            {"hash", a.hash},
            {"size", a.size},
            {"storageUrl", a.storageUrl},
            {"contentType", a.contentType},
            {"updatedAt", FormatTime(a.updatedAt)}};
}

Json ToJson(const ApiSpecRow& a) {
    return {{"filePath", a.filePath}, {"storageUrl", a.storageUrl},
            {"hash", a.hash},         {"size", a.size},
            {"format", a.format},     {"updatedAt", FormatTime(a.updatedAt)}};
}

}  // namespace velto::platform
