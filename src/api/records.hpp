#pragma once

// The platform's records as the client reads and sends them, and the
// pipeline's in-memory page that is declared beside them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/time.hpp"

namespace velto::api {

// The platform's point in time: seconds and nanoseconds since the Unix epoch.
struct Timestamp {
    std::int64_t Seconds = 0;
    std::int64_t Nanoseconds = 0;

    // The instant in the local zone, nanoseconds outside 0..999,999,999
    // carried into the seconds.
    util::Time Time() const;
    // RFC 3339, whole seconds, local zone ("Z" when the offset is zero).
    std::string String() const;
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

struct OrganizationInfo {
    std::string ID;
    std::string Name;
};

struct ServiceLink {
    std::string Title;
    std::string Href;
    std::string Description;  // written only when not empty
};

struct ServiceMetadata {
    std::string Key;
    nlohmann::json Value;     // any JSON value, null when absent
    std::string Description;  // written only when not empty
};

struct Service {
    std::string ID;
    std::string Name;
    std::string Slug;
    std::string Description;
    // The service's metadata as the platform lists it; entries it could
    // not read are left out.
    std::vector<ServiceMetadata> Metadata = {};
};

struct ServiceLock {
    std::string ServiceID;
    std::string LockedBy;
    Timestamp LockedAt;
    Timestamp ExpiresAt;
    std::string Operation;
};

struct PageRecord {
    std::string FilePath;
    std::string Title;
    std::int64_t Order = 0;
    std::string StorageURL;
    std::string Hash;
    Timestamp UpdatedAt;
};

struct AssetRecord {
    std::string Path;
    std::string Hash;
    std::int64_t Size = 0;
    std::string StorageURL;
    std::string ContentType;
    Timestamp UpdatedAt;
};

struct ApiSpec {
    std::string FilePath;
    std::string StorageURL;
    std::string Hash;
    std::int64_t Size = 0;
    std::string Format;
    Timestamp UpdatedAt;
};

// One file for UploadServiceFiles: the local file and its path on the platform.
struct UploadItem {
    std::string FilePath;
    std::string RelativePath;
};

// The pipeline's page: a Markdown file with the path the platform stores it under.
struct Page {
    std::string FilePath;
    std::string Title;
    std::string Markdown;
    std::int64_t Order = 0;
};

// JSON forms of the service's link and metadata entries, fields in declaration
// order (description only when not empty), for service bodies.
nlohmann::ordered_json ToJson(const ServiceLink& link);
nlohmann::ordered_json ToJson(const std::vector<ServiceLink>& links);
nlohmann::ordered_json ToJson(const ServiceMetadata& entry);
nlohmann::ordered_json ToJson(const std::vector<ServiceMetadata>& entries);

}  // namespace velto::api
