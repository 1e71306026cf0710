#pragma once

// The platform's records in one SQLite database. Every method takes the
// store's mutex, so a check and the change that depends on it (a lock taken
// only when free, a slug claimed only once) happen as one step.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"
#include "platform/store/records.hpp"
#include "platform/store/search.hpp"
#include "platform/store/sqlite.hpp"

namespace velto::platform {

// The answer to a lock request: granted with the new lock, or refused with
// the holder's lock.
struct LockDecision {
    bool granted = false;
    LockRow lock;
};

enum class ReleaseOutcome { Released, NotLocked, HeldByOther };

class Store {
public:
    // Open or create the database file and its tables.
    static Result<std::unique_ptr<Store>> Open(const std::filesystem::path& file);

    // Organizations and tokens (tokens only as digests).
    Status saveOrganization(const Organization& org);
    Status saveToken(std::string_view digest, std::string_view organizationId);
    Result<bool> hasTokens();
    Result<std::optional<Organization>> organizationForToken(std::string_view digest);

    // Services. insertService answers false when the slug is taken in the
    // organization.
    Result<std::vector<ServiceRow>> listServices(std::string_view organizationId);
    Result<std::optional<ServiceRow>> findService(std::string_view id);
    Result<std::optional<ServiceRow>> findServiceBySlug(std::string_view organizationId,
                                                        std::string_view slug);
    Result<bool> insertService(const ServiceRow& service);
    Status updateService(const ServiceRow& service);
    // Every organization's services, by organization and creation.
    Result<std::vector<ServiceListing>> listAllServices();

    // Locks. An expired lock counts as free everywhere.
    Result<LockDecision> acquireLock(const LockRow& wanted, bool force);
    Result<ReleaseOutcome> releaseLock(std::string_view serviceId, std::string_view holderKey,
                                       bool force);
    Result<std::optional<LockRow>> currentLock(std::string_view serviceId);
    Status putLock(const LockRow& lock);

    // Pages: the list in the order last sent, and the config sent with it.
    Result<std::vector<PageRow>> listPages(std::string_view serviceId);
    // The same rows handed to `each` one at a time as they are read (one
    // row object, refilled), for lists that are only passed on.
    Status forEachPage(std::string_view serviceId, const std::function<void(const PageRow&)>& each);
    Result<Json> pageConfig(std::string_view serviceId);
    Status replacePages(std::string_view serviceId, std::vector<PageRow> pages,
                        const std::optional<Json>& config);

    // The asset register.
    Result<std::vector<AssetRow>> listAssets(std::string_view serviceId);
    Status replaceAssets(std::string_view serviceId, std::vector<AssetRow> assets);
    Status deleteAssets(std::string_view serviceId, const std::vector<std::string>& paths);

    // The API specification record.
    Result<std::optional<ApiSpecRow>> apiSpec(std::string_view serviceId);
    Status putApiSpec(std::string_view serviceId, const ApiSpecRow& spec);
    Result<bool> deleteApiSpec(std::string_view serviceId);

    // The last change of the service's content; none before the first.
    Result<std::optional<Publication>> publication(std::string_view serviceId);

    // The reader's search (store/search.cpp): the service's entries replaced
    // at once, whether it has been indexed since the database was made, and
    // the best matches of a reader's words.
    Status replaceSearchEntries(std::string_view serviceId,
                                const std::vector<SearchEntry>& entries);
    Result<bool> searchIndexed(std::string_view serviceId);
    // Forget that the service's index is complete, so that a server stopped
    // before indexing it again builds it at start-up.
    Status markSearchStale(std::string_view serviceId);
    Result<std::vector<SearchHit>> search(std::string_view serviceId, std::string_view query);

private:
    explicit Store(Database db) : m_db(std::move(db)) {}
    Status createSchema();
    Status createSearchSchema();
    Result<std::optional<LockRow>> liveLock(std::string_view serviceId);
    Result<std::vector<PageRow>> pagesLocked(std::string_view serviceId);
    Status eachPageLocked(std::string_view serviceId,
                          const std::function<void(const PageRow&)>& each);
    Result<std::vector<AssetRow>> assetsLocked(std::string_view serviceId);
    // Count a change of the service's content, within the caller's transaction.
    Status markPublished(std::string_view serviceId);

    std::mutex m_mutex;
    Database m_db;
};

}  // namespace velto::platform
