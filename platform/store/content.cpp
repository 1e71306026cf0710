// The per-service content of the store: lock, page list, asset register and
// API specification record.

#include <map>

#include "platform/store/store.hpp"

namespace velto::platform {
namespace {

// Columns are read by number, so this fits only the SELECT in liveLock: 0 is service_id, 1
// holder_key, 2 locked_by, 3 operation, 4 locked_at, 5 expires_at. A column moved there must be
// moved here too.
LockRow readLock(const Statement& st) {
    return LockRow{st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4), st.integer(5)};
}

// Run a DELETE whose one parameter, ?1, is the service id. Callers hold the mutex and have a
// transaction open, so the delete takes effect only with their commit.
Status deleteWhereService(Database& db, const char* sql, std::string_view serviceId) {
    auto st = db.prepare(sql);
    if (!st) return Fail(st.error());
    return st->bind(1, serviceId).run();
}

}  // namespace

// Expects m_mutex to be held. A lock is live only while expires_at is later than the present
// second: with expires_at 1000 it is found at 999 but not at 1000. Expired rows are passed over
// here, yet stay in the table until an acquire replaces them or a release deletes them.
Result<std::optional<LockRow>> Store::liveLock(std::string_view serviceId) {
    auto st = m_db.prepare(
        "SELECT service_id, holder_key, locked_by, operation, locked_at, expires_at FROM locks "
        "WHERE service_id = ?1 AND expires_at > ?2");
    if (!st) return Fail(st.error());
    auto row = st->bind(1, serviceId).bind(2, NowSeconds()).step();
    if (!row) return Fail(row.error());
    if (!*row) return std::nullopt;
    return readLock(*st);
}

// A lock is refused to anyone while it is live, even to the token that holds
// it: two runs of the same CI job share a token, and the second must not
// quietly write over the first. Forcing takes the lock over.
Result<LockDecision> Store::acquireLock(const LockRow& wanted, bool force) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    // Looked up under the mutex and inside the transaction, so no other thread using this store
    // can take the lock between this check and the insert below.
    auto held = liveLock(wanted.serviceId);
    if (!held) return Fail(held.error());
    // The refusal carries the row in the way, so the caller can tell who holds the lock and until
    // when. Nothing has been written yet, so no commit is needed.
    if (*held && !force) return LockDecision{false, **held};
    // REPLACE matters even without force: liveLock hides expired rows, so an old row for this
    // service may still be in the table.
    auto st = m_db.prepare(
        "INSERT OR REPLACE INTO locks (service_id, holder_key, locked_by, operation, locked_at, "
        "expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!st) return Fail(st.error());
    st->bind(1, wanted.serviceId).bind(2, wanted.holderKey).bind(3, wanted.lockedBy);
    st->bind(4, wanted.operation).bind(5, wanted.lockedAt).bind(6, wanted.expiresAt);
    VELTO_TRY_STATUS(st->run());
    VELTO_TRY_STATUS(tx.commit());
    return LockDecision{true, wanted};
}

// The key is compared only with a live lock. Once a lock has expired, any caller gets past the
// check: the leftover row is deleted and the answer is NotLocked. With force, another holder's
// live lock is deleted and reported as Released.
Result<ReleaseOutcome> Store::releaseLock(std::string_view serviceId, std::string_view holderKey,
                                          bool force) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    auto held = liveLock(serviceId);
    if (!held) return Fail(held.error());
    if (*held && (*held)->holderKey != holderKey && !force) return ReleaseOutcome::HeldByOther;
    VELTO_TRY_STATUS(
        deleteWhereService(m_db, "DELETE FROM locks WHERE service_id = ?1", serviceId));
    VELTO_TRY_STATUS(tx.commit());
    return *held ? ReleaseOutcome::Released : ReleaseOutcome::NotLocked;
}

Result<std::optional<LockRow>> Store::currentLock(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    return liveLock(serviceId);
}

// Store a lock whatever is there, by a forced acquire. acquireLock takes the mutex and opens the
// transaction, so neither is done here; with force set it never refuses, which leaves only errors
// to pass on.
Status Store::putLock(const LockRow& l) {
    auto decision = acquireLock(l, true);
    if (!decision) return Fail(decision.error());
    return {};
}

// Walk the pages in their published order with m_mutex already held by the caller. Rows are handed
// over as they are read, so when a later step fails, `each` has already seen the earlier ones.
Status Store::eachPageLocked(std::string_view serviceId,
                             const std::function<void(const PageRow&)>& each) {
    auto st = m_db.prepare(
        "SELECT file_path, title, page_order, storage_url, hash, updated_at FROM pages "
        "WHERE service_id = ?1 ORDER BY position");
    if (!st) return Fail(st.error());
    st->bind(1, serviceId);
    // One PageRow serves the whole walk and is overwritten on each turn, so its strings can reuse
    // their storage. The reference given to `each` is good only during the call; a callback that
    // keeps a row must copy it, as pagesLocked does.
    PageRow row;
    for (;;) {
        auto more = st->step();
        if (!more) return Fail(more.error());
        if (!*more) return {};
        row.filePath.assign(st->textView(0));
        row.title.assign(st->textView(1));
        row.order = st->integer(2);
        row.storageUrl.assign(st->textView(3));
        row.hash.assign(st->textView(4));
        row.updatedAt = st->integer(5);
        each(row);
    }
}

Result<std::vector<PageRow>> Store::pagesLocked(std::string_view serviceId) {
    std::vector<PageRow> out;
    VELTO_TRY_STATUS(eachPageLocked(serviceId, [&out](const PageRow& row) { out.push_back(row); }));
    return out;
}

Result<std::vector<PageRow>> Store::listPages(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    return pagesLocked(serviceId);
}

// The callback runs with m_mutex held for the whole walk, so a slow one keeps other threads
// waiting to enter the store. In return, no full list is built in memory.
Status Store::forEachPage(std::string_view serviceId,
                          const std::function<void(const PageRow&)>& each) {
    std::lock_guard lock(m_mutex);
    return eachPageLocked(serviceId, each);
}

Result<Json> Store::pageConfig(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare("SELECT config FROM page_configs WHERE service_id = ?1");
    if (!st) return Fail(st.error());
    auto row = st->bind(1, serviceId).step();
    if (!row) return Fail(row.error());
    if (!*row) return Json(nullptr);
    // With exceptions off, malformed text gives a discarded value. It is returned as null, just
    // like a service with no stored config, so callers cannot tell the two apart.
    Json value = Json::parse(st->text(0), nullptr, false);
    return value.is_discarded() ? Json(nullptr) : value;
}

// A page keeps its update time while its content hash stays the same, so the
// time answers "when did this page last change".
Status Store::replacePages(std::string_view serviceId, std::vector<PageRow> pages,
                           const std::optional<Json>& config) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    auto old = pagesLocked(serviceId);
    if (!old) return Fail(old.error());
    // Old update times by path and hash together, read before the delete below removes them. If
    // docs/a.md had hash h1 and time 100, a publish at 500 keeps 100 when both match; a new hash
    // or a new path gets 500. A change of title or order alone keeps 100.
    std::map<std::pair<std::string, std::string>, std::int64_t> since;
    for (const auto& p : *old) since.emplace(std::pair{p.filePath, p.hash}, p.updatedAt);
    std::int64_t now = NowSeconds();
    VELTO_TRY_STATUS(
        deleteWhereService(m_db, "DELETE FROM pages WHERE service_id = ?1", serviceId));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto& p = pages[i];
        auto it = since.find({p.filePath, p.hash});
        p.updatedAt = it == since.end() ? now : it->second;
        auto st = m_db.prepare(
            "INSERT INTO pages (service_id, position, file_path, title, page_order, storage_url, "
            "hash, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        if (!st) return Fail(st.error());
        // The index becomes the position that eachPageLocked sorts by, so pages are read back in
        // the order given here; page_order is only stored.
        st->bind(1, serviceId).bind(2, static_cast<std::int64_t>(i)).bind(3, p.filePath);
        st->bind(4, p.title).bind(5, p.order).bind(6, p.storageUrl).bind(7, p.hash);
        VELTO_TRY_STATUS(st->bind(8, p.updatedAt).run());
    }
    // Without a config the stored one stays as it is, although the page rows are replaced as a
    // whole.
    if (config) {
        auto st = m_db.prepare(
            "INSERT OR REPLACE INTO page_configs (service_id, config) VALUES (?1, ?2)");
        if (!st) return Fail(st.error());
        VELTO_TRY_STATUS(st->bind(1, serviceId).bind(2, config->dump()).run());
    }
    VELTO_TRY_STATUS(markPublished(serviceId));
    return tx.commit();
}

Result<std::vector<AssetRow>> Store::assetsLocked(std::string_view serviceId) {
    auto st = m_db.prepare(
        "SELECT path, hash, size, storage_url, content_type, updated_at FROM assets "
        "WHERE service_id = ?1 ORDER BY position");
    if (!st) return Fail(st.error());
    st->bind(1, serviceId);
    std::vector<AssetRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        out.push_back(AssetRow{st->text(0), st->text(1), st->integer(2), st->text(3), st->text(4),
                               st->integer(5)});
    }
}

Result<std::vector<AssetRow>> Store::listAssets(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    return assetsLocked(serviceId);
}

// Works as replacePages does, with path and hash as the key: a new storage URL or content type
// alone keeps the old time. An empty list clears the service's assets and still counts as a
// publish.
Status Store::replaceAssets(std::string_view serviceId, std::vector<AssetRow> assets) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    auto old = assetsLocked(serviceId);
    if (!old) return Fail(old.error());
    std::map<std::pair<std::string, std::string>, std::int64_t> since;
    for (const auto& a : *old) since.emplace(std::pair{a.path, a.hash}, a.updatedAt);
    std::int64_t now = NowSeconds();
    VELTO_TRY_STATUS(
        deleteWhereService(m_db, "DELETE FROM assets WHERE service_id = ?1", serviceId));
    for (std::size_t i = 0; i < assets.size(); ++i) {
        auto& a = assets[i];
        auto it = since.find({a.path, a.hash});
        a.updatedAt = it == since.end() ? now : it->second;
        auto st = m_db.prepare(
            "INSERT INTO assets (service_id, position, path, hash, size, storage_url, "
            "content_type, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        if (!st) return Fail(st.error());
        st->bind(1, serviceId).bind(2, static_cast<std::int64_t>(i)).bind(3, a.path);
        st->bind(4, a.hash).bind(5, a.size).bind(6, a.storageUrl).bind(7, a.contentType);
        VELTO_TRY_STATUS(st->bind(8, a.updatedAt).run());
    }
    VELTO_TRY_STATUS(markPublished(serviceId));
    return tx.commit();
}

// The remaining rows keep their positions: deleting the middle one of 0, 1, 2 leaves 0 and 2,
// which still sort correctly. A path with no row is not an error, and the revision goes up even
// when nothing matched.
Status Store::deleteAssets(std::string_view serviceId, const std::vector<std::string>& paths) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    for (const auto& path : paths) {
        auto st = m_db.prepare("DELETE FROM assets WHERE service_id = ?1 AND path = ?2");
        if (!st) return Fail(st.error());
        VELTO_TRY_STATUS(st->bind(1, serviceId).bind(2, path).run());
    }
    VELTO_TRY_STATUS(markPublished(serviceId));
    return tx.commit();
}

Result<std::optional<ApiSpecRow>> Store::apiSpec(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(
        "SELECT file_path, storage_url, hash, size, format, updated_at FROM api_specs "
        "WHERE service_id = ?1");
    if (!st) return Fail(st.error());
    auto row = st->bind(1, serviceId).step();
    if (!row) return Fail(row.error());
    if (!*row) return std::nullopt;
    return ApiSpecRow{st->text(0),    st->text(1), st->text(2),
                      st->integer(3), st->text(4), st->integer(5)};
}

// Unlike pages and assets, the update time is stored as the caller gives it, with no comparison
// against the old hash.
Status Store::putApiSpec(std::string_view serviceId, const ApiSpecRow& spec) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    auto st = m_db.prepare(
        "INSERT OR REPLACE INTO api_specs (service_id, file_path, storage_url, hash, size, "
        "format, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!st) return Fail(st.error());
    st->bind(1, serviceId).bind(2, spec.filePath).bind(3, spec.storageUrl).bind(4, spec.hash);
    VELTO_TRY_STATUS(st->bind(5, spec.size).bind(6, spec.format).bind(7, spec.updatedAt).run());
    VELTO_TRY_STATUS(markPublished(serviceId));
    return tx.commit();
}

Result<bool> Store::deleteApiSpec(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    {
        auto exists = m_db.prepare("SELECT 1 FROM api_specs WHERE service_id = ?1");
        if (!exists) return Fail(exists.error());
        auto row = exists->bind(1, serviceId).step();
        if (!row) return Fail(row.error());
        // No record means no change, so this returns before markPublished and the revision stays
        // where it was.
        if (!*row) return false;
    }
    VELTO_TRY_STATUS(
        deleteWhereService(m_db, "DELETE FROM api_specs WHERE service_id = ?1", serviceId));
    VELTO_TRY_STATUS(markPublished(serviceId));
    VELTO_TRY_STATUS(tx.commit());
    return true;
}

// Count a content change. Call it under the mutex and before the commit, so that the revision and
// the content change together. The first call for a service inserts revision 1 and later ones add
// one to the stored value, so three publishes leave 3. `excluded` is the row that could not be
// inserted, here the source of the new time.
Status Store::markPublished(std::string_view serviceId) {
    auto st = m_db.prepare(
        "INSERT INTO publishes (service_id, revision, published_at) VALUES (?1, 1, ?2) "
        "ON CONFLICT (service_id) DO UPDATE SET revision = revision + 1, "
        "published_at = excluded.published_at");
    if (!st) return Fail(st.error());
    return st->bind(1, serviceId).bind(2, NowSeconds()).run();
}

Result<std::optional<Publication>> Store::publication(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare("SELECT revision, published_at FROM publishes WHERE service_id = ?1");
    if (!st) return Fail(st.error());
    auto row = st->bind(1, serviceId).step();
    if (!row) return Fail(row.error());
    if (!*row) return std::nullopt;
    return Publication{st->integer(0), st->integer(1)};
}

}  // namespace velto::platform
