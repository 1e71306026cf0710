#pragma once

// What the platform held after this machine's last publish of a service:
// the content hash of each page and asset. A later publish compares the
// platform's hashes with it to tell a change someone else made there from
// one this machine made. It is kept per platform and service, beside the
// hash cache, and only ever turns into warnings (or a refusal when asked):
// a record that is lost, stale or from elsewhere makes no claim or a wrong
// warning, never a skipped change.
//
// Beside the hashes it keeps, per page, the MD5 of the local file that was
// published there, and the service's slug: `docs check`, which has neither
// network nor token, finds the record by platform and slug and tells by the
// file hashes that a page the platform has now lives under another name.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::publish {

class DriftRecord {
public:
    using Hashes = std::map<std::string, std::string, std::less<>>;

    // The file that holds the record of `service` on the platform at
    // `platform` (its API base URL), in the cache folder `folder`.
    static Result<std::filesystem::path> FileFor(const std::filesystem::path& folder,
                                                 std::string_view platform,
                                                 std::string_view service);

    // Read the record from `file`. A missing, unreadable or damaged file,
    // or one written for another platform or service, gives an empty record
    // (one that knows nothing).
    static DriftRecord Load(std::filesystem::path file, std::string platform, std::string service);

    // The newest record in `folder` for the platform at `platform` whose
    // service has the slug `slug`, or none. The slug stands for the service
    // where its id cannot be had; should two services of one slug have left
    // records (one deleted and made anew, say), the last one written speaks.
    static std::optional<DriftRecord> FindBySlug(const std::filesystem::path& folder,
                                                 std::string_view platform, std::string_view slug);

    // The hash a page or asset had after the last publish, or null when the
    // record does not know the path.
    const std::string* page(std::string_view path) const { return find(m_pages, path); }
    const std::string* asset(std::string_view path) const { return find(m_assets, path); }
    bool empty() const { return m_pages.empty() && m_assets.empty(); }

    // The MD5 of the local file each page was published from, for the
    // pages whose file this machine hashed; a record written before these
    // were kept has none.
    const std::string* source(std::string_view path) const { return find(m_sources, path); }
    Hashes& sources() { return m_sources; }
    const Hashes& sources() const { return m_sources; }

    const std::string& slug() const { return m_slug; }
    void setSlug(std::string slug) { m_slug = std::move(slug); }

    Hashes& pages() { return m_pages; }
    Hashes& assets() { return m_assets; }
    const Hashes& pages() const { return m_pages; }
    const Hashes& assets() const { return m_assets; }

    // Whether the record was read from its file, and whether it holds what
    // `other` holds: a record that reads back as it is need not be written.
    bool stored() const { return m_stored; }
    bool sameAs(const DriftRecord& other) const {
        return m_slug == other.m_slug && m_pages == other.m_pages && m_assets == other.m_assets &&
               m_sources == other.m_sources;
    }

    // Write the record atomically, making the folder when it is missing.
    Status save() const;
    // The file's text.
    std::string text() const;

private:
    static const std::string* find(const Hashes& hashes, std::string_view path);

    std::filesystem::path m_file;
    bool m_stored = false;
    std::string m_platform;
    std::string m_service;
    std::string m_slug;
    Hashes m_pages;
    Hashes m_sources;
    Hashes m_assets;
};

// The paths whose platform hash differs both from the record's and from the
// local one (a path missing locally counts as differing): content someone
// else changed on the platform that this run would overwrite or delete. A
// path the record does not know, or whose platform hash is unknown (empty),
// is never claimed. In the order of `remote`.
struct RemoteHash {
    std::string_view path;
    std::string_view hash;
};
std::vector<std::string> findDrift(const std::vector<RemoteHash>& remote,
                                   const DriftRecord::Hashes& recorded,
                                   const DriftRecord::Hashes& local);

// The folder the records are kept in: one of its own beside the hash
// cache's in the user's cache folder, since the hash cache owns its folder's
// files.
Result<std::filesystem::path> DriftRecordFolder();

}  // namespace velto::publish
