/*
 * Sets up the database tables and reads and writes organizations, tokens and services. Store::Open
 * connects and creates the tables before it hands out a Store. After that a method takes m_mutex,
 * prepares a statement, binds its values and steps through the rows; the mutex is essential
 * because the connection is opened without SQLite's own locking. Service queries select their
 * columns in one fixed order, which readService decodes by position. Database failures come back
 * as errors, while a row that is not found gives an empty optional or false.
 */
#include "platform/store/store.hpp"

namespace velto::platform {
namespace {

// Runs at each Open, and IF NOT EXISTS leaves existing tables as they are, so a column edited here
// does not reach a database already created. Database::Open turns foreign keys on, so an
// organization must be stored before its tokens and services.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS organizations (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
    digest TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS services (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    name TEXT NOT NULL, slug TEXT NOT NULL, description TEXT NOT NULL,
    repository TEXT NOT NULL, tags TEXT NOT NULL, links TEXT NOT NULL,
    metadata TEXT NOT NULL, config TEXT NOT NULL,
    created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL,
    UNIQUE (organization_id, slug));
CREATE TABLE IF NOT EXISTS locks (
    service_id TEXT PRIMARY KEY REFERENCES services(id),
    holder_key TEXT NOT NULL, locked_by TEXT NOT NULL, operation TEXT NOT NULL,
    locked_at INTEGER NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pages (
    service_id TEXT NOT NULL REFERENCES services(id), position INTEGER NOT NULL,
    file_path TEXT NOT NULL, title TEXT NOT NULL, page_order INTEGER NOT NULL,
    storage_url TEXT NOT NULL, hash TEXT NOT NULL, updated_at INTEGER NOT NULL,
    PRIMARY KEY (service_id, position));
CREATE TABLE IF NOT EXISTS page_configs (
    service_id TEXT PRIMARY KEY REFERENCES services(id),
    config TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS assets (
    service_id TEXT NOT NULL REFERENCES services(id), position INTEGER NOT NULL,
    path TEXT NOT NULL, hash TEXT NOT NULL, size INTEGER NOT NULL,
    storage_url TEXT NOT NULL, content_type TEXT NOT NULL, updated_at INTEGER NOT NULL,
    PRIMARY KEY (service_id, position));
CREATE TABLE IF NOT EXISTS api_specs (
    service_id TEXT PRIMARY KEY REFERENCES services(id),
    file_path TEXT NOT NULL, storage_url TEXT NOT NULL, hash TEXT NOT NULL,
    size INTEGER NOT NULL, format TEXT NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS publishes (
    service_id TEXT PRIMARY KEY REFERENCES services(id),
    revision INTEGER NOT NULL, published_at INTEGER NOT NULL);
)sql";

// The order must match the indexes in readService, and the trailing space lets callers append
// WHERE directly.
constexpr std::string_view kServiceColumns =
    "SELECT id, organization_id, name, slug, description, repository, tags, links, metadata, "
    "config, created_at, updated_at FROM services ";

// Stored JSON is written by this program only; a damaged value reads as the
// given fallback rather than failing every request for the service.
Json parseStored(const std::string& text, Json fallback) {
    // The false turns off exceptions, so text that cannot be parsed gives a discarded value. Valid
    // JSON of another type than the fallback is returned unchanged.
    Json value = Json::parse(text, nullptr, false);
    return value.is_discarded() ? fallback : value;
}

ServiceRow readService(const Statement& st) {
    ServiceRow s;
    s.id = st.text(0);
    s.organizationId = st.text(1);
    s.name = st.text(2);
    s.slug = st.text(3);
    s.description = st.text(4);
    s.repository = st.text(5);
    s.tags = parseStored(st.text(6), Json::array());
    s.links = parseStored(st.text(7), Json::array());
    s.metadata = parseStored(st.text(8), Json::array());
    s.config = parseStored(st.text(9), Json::object());
    s.createdAt = st.integer(10);
    s.updatedAt = st.integer(11);
    return s;
}

Result<std::optional<ServiceRow>> firstService(Statement& st) {
    auto row = st.step();
    if (!row) return Fail(row.error());
    if (!*row) return std::nullopt;
    return readService(st);
}

}  // namespace

Result<std::unique_ptr<Store>> Store::Open(const std::filesystem::path& file) {
    auto db = Database::Open(file);
    if (!db) return Fail(db.error());
    std::unique_ptr<Store> store(new Store(std::move(*db)));
    VELTO_TRY_STATUS(store->createSchema());
    return store;
}

// Takes no mutex, since Open calls it before anyone else holds the Store. The tables go through
// exec, which runs all the statements in the text; prepare would compile only the first.
Status Store::createSchema() {
    VELTO_TRY_STATUS(m_db.exec(kSchema));
    return createSearchSchema();
}

Status Store::saveOrganization(const Organization& org) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(
        "INSERT INTO organizations (id, name) VALUES (?1, ?2) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name");
    if (!st) return Fail(st.error());
    return st->bind(1, org.id).bind(2, org.name).run();
}

// Saving a known digest again moves the token to the given organization and keeps its first
// created_at. An organization id that is not stored fails on the foreign key.
Status Store::saveToken(std::string_view digest, std::string_view organizationId) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(
        "INSERT INTO tokens (digest, organization_id, created_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (digest) DO UPDATE SET organization_id = excluded.organization_id");
    if (!st) return Fail(st.error());
    return st->bind(1, digest).bind(2, organizationId).bind(3, NowSeconds()).run();
}

Result<bool> Store::hasTokens() {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare("SELECT 1 FROM tokens LIMIT 1");
    if (!st) return Fail(st.error());
    return st->step();
}

Result<std::optional<Organization>> Store::organizationForToken(std::string_view digest) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(
        "SELECT o.id, o.name FROM tokens t JOIN organizations o ON o.id = t.organization_id "
        "WHERE t.digest = ?1");
    if (!st) return Fail(st.error());
    auto row = st->bind(1, digest).step();
    if (!row) return Fail(row.error());
    if (!*row) return std::nullopt;
    return Organization{st->text(0), st->text(1)};
}

Result<std::vector<ServiceRow>> Store::listServices(std::string_view organizationId) {
    std::lock_guard lock(m_mutex);
    // created_at counts whole seconds, so services made in the same second tie; rowid then puts
    // them in insertion order.
    auto st = m_db.prepare(std::string(kServiceColumns) +
                           "WHERE organization_id = ?1 ORDER BY created_at, rowid");
    if (!st) return Fail(st.error());
    st->bind(1, organizationId);
    std::vector<ServiceRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        out.push_back(readService(*st));
    }
}

Result<std::optional<ServiceRow>> Store::findService(std::string_view id) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(std::string(kServiceColumns) + "WHERE id = ?1");
    if (!st) return Fail(st.error());
    st->bind(1, id);
    return firstService(*st);
}

// An empty organizationId searches all organizations. Slugs are unique only within one, so the
// oldest service wins: if two organizations each have the slug "docs", created at 100 and 200, the
// one from 100 is returned.
Result<std::optional<ServiceRow>> Store::findServiceBySlug(std::string_view organizationId,
                                                           std::string_view slug) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(std::string(kServiceColumns) +
                           "WHERE slug = ?1 AND (?2 = '' OR organization_id = ?2) "
                           "ORDER BY created_at, rowid LIMIT 1");
    if (!st) return Fail(st.error());
    st->bind(1, slug).bind(2, organizationId);
    return firstService(*st);
}

Result<bool> Store::insertService(const ServiceRow& s) {
    std::lock_guard lock(m_mutex);
    // BEGIN IMMEDIATE takes the write lock before the slug is checked, so not even another
    // connection to the file can claim it between check and insert. Checking first lets a taken
    // slug answer false, where the UNIQUE constraint alone would give an error.
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    {
        auto taken =
            m_db.prepare("SELECT 1 FROM services WHERE organization_id = ?1 AND slug = ?2");
        if (!taken) return Fail(taken.error());
        auto row = taken->bind(1, s.organizationId).bind(2, s.slug).step();
        if (!row) return Fail(row.error());
        // Leaving without a commit makes tx roll back, which releases the write lock.
        if (*row) return false;
    }
    auto st = m_db.prepare(
        "INSERT INTO services (id, organization_id, name, slug, description, repository, tags, "
        "links, metadata, config, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!st) return Fail(st.error());
    st->bind(1, s.id).bind(2, s.organizationId).bind(3, s.name).bind(4, s.slug);
    st->bind(5, s.description).bind(6, s.repository).bind(7, s.tags.dump());
    st->bind(8, s.links.dump()).bind(9, s.metadata.dump()).bind(10, s.config.dump());
    st->bind(11, s.createdAt).bind(12, s.updatedAt);
    VELTO_TRY_STATUS(st->run());
    VELTO_TRY_STATUS(tx.commit());
    return true;
}

// The organization, slug, repository and creation time are not written, so changes to them in s
// are dropped without an error. An unknown id updates no row and also succeeds.
Status Store::updateService(const ServiceRow& s) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare(
        "UPDATE services SET name = ?2, description = ?3, tags = ?4, links = ?5, metadata = ?6, "
        "config = ?7, updated_at = ?8 WHERE id = ?1");
    if (!st) return Fail(st.error());
    st->bind(1, s.id).bind(2, s.name).bind(3, s.description).bind(4, s.tags.dump());
    st->bind(5, s.links.dump()).bind(6, s.metadata.dump()).bind(7, s.config.dump());
    st->bind(8, s.updatedAt);
    return st->run();
}

Result<std::vector<ServiceListing>> Store::listAllServices() {
    std::lock_guard lock(m_mutex);
    // The first twelve columns repeat the order of kServiceColumns so that readService fits; the
    // organization name, revision and publication time follow at 12, 13 and 14. LEFT JOIN keeps
    // services that have no publishes row. Sorting by o.id after o.name keeps two organizations of
    // the same name from mixing.
    auto st = m_db.prepare(
        "SELECT s.id, s.organization_id, s.name, s.slug, s.description, s.repository, s.tags, "
        "s.links, s.metadata, s.config, s.created_at, s.updated_at, o.name, p.revision, "
        "p.published_at FROM services s JOIN organizations o ON o.id = s.organization_id "
        "LEFT JOIN publishes p ON p.service_id = s.id "
        "ORDER BY o.name, o.id, s.created_at, s.rowid");
    if (!st) return Fail(st.error());
    std::vector<ServiceListing> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        ServiceListing listing{readService(*st), st->text(12), std::nullopt};
        // revision is NOT NULL in its table, so a null here means the join found no row. integer()
        // would read that null as 0 and hide the difference.
        if (st->optionalText(13))
            listing.publication = Publication{st->integer(13), st->integer(14)};
        out.push_back(std::move(listing));
    }
}

}  // namespace velto::platform
