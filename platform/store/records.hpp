#pragma once

// What the platform keeps, and how each record is answered on the wire. Times
// are whole Unix seconds in storage and RFC 3339 text in UTC on the wire.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velto::platform {

using Json = nlohmann::json;

struct Organization {
    std::string id;
    std::string name;
};

// Who made a request: the token's organization and the token's digest.
struct Identity {
    Organization org;
    std::string tokenDigest;

    // The lock holder key: one per token, so two tokens never share a lock.
    std::string holderKey() const { return "token:" + tokenDigest; }
    // The holder as shown to others: organization name and token fingerprint.
    std::string holderName() const;
};

struct ServiceRow {
    std::string id;
    std::string organizationId;
    std::string name;
    std::string slug;
    std::string description;
    std::string repository;
    Json tags = Json::array();
    Json links = Json::array();
    Json metadata = Json::array();
    Json config = Json::object();
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
};

struct LockRow {
    std::string serviceId;
    std::string holderKey;
    std::string lockedBy;
    std::string operation;
    std::int64_t lockedAt = 0;
    std::int64_t expiresAt = 0;
};

struct PageRow {
    std::string filePath;
    std::string title;
    std::int64_t order = 0;
    std::string storageUrl;
    std::string hash;
    std::int64_t updatedAt = 0;
};

struct AssetRow {
    std::string path;
    std::string hash;
    std::int64_t size = 0;
    std::string storageUrl;
    std::string contentType;
    std::int64_t updatedAt = 0;
};

// When a service's content last changed, and how many times it has: every
// change of the page list, the asset register or the API specification
// counts, so open reader pages can tell that they are out of date.
struct Publication {
    std::int64_t revision = 0;
    std::int64_t publishedAt = 0;
};

// A service as the reader's home page lists it.
struct ServiceListing {
    ServiceRow service;
    std::string organizationName;
    std::optional<Publication> publication;  // none until content arrives
};

struct ApiSpecRow {
    std::string filePath;
    std::string storageUrl;
    std::string hash;
    std::int64_t size = 0;
    std::string format;
    std::int64_t updatedAt = 0;
};

// The current time in whole Unix seconds.
std::int64_t NowSeconds();
// Write Unix seconds as RFC 3339 in UTC: "2026-12-15T04:30:00Z".
std::string FormatTime(std::int64_t unixSeconds);

// Write each record as the platform answers it.
Json ToJson(const ServiceRow& s);
Json ToJson(const LockRow& l);
Json ToJson(const PageRow& p);
// Writes page rows as SendJson writes ToJson(p), byte for byte, without
// building the tree: a large service's page list is tens of thousands of rows.
// The rows of one list mostly share their update time, whose text is kept.
class PageRowJson {
public:
    void append(std::string& out, const PageRow& p);

private:
    std::int64_t m_second = 0;
    std::string m_time;  // the text of m_second, once one was written
};
Json ToJson(const AssetRow& a);
Json ToJson(const ApiSpecRow& a);

}  // namespace velto::platform
