#include "platform/store/sqlite.hpp"

#include <fmt/format.h>

#include <utility>

namespace velto::platform {
namespace {

Error sqliteError(sqlite3* db, std::string_view what) {
    return Error(fmt::format("database: {}: {}", what, db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_bindError(other.m_bindError) {}

Statement::~Statement() {
    if (m_stmt) sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, std::string_view text) {
    int rc =
        sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) m_bindError = rc;
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK) m_bindError = rc;
    return *this;
}

Result<bool> Statement::step() {
    if (m_bindError != SQLITE_OK)
        return Fail(fmt::format("database: bind: {}", sqlite3_errstr(m_bindError)));
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Fail(sqliteError(m_db, "step"));
}

Status Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return Fail(row.error());
        if (!*row) return {};
    }
}

std::string Statement::text(int column) const {
    return std::string(textView(column));
}

std::string_view Statement::textView(int column) const {
    const auto* p = sqlite3_column_text(m_stmt, column);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p),
            static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))};
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

Result<Database> Database::Open(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    // Without SQLite's own per-call locking: the store that owns the
    // connection runs every use of it and of its statements under its mutex.
    int rc =
        sqlite3_open_v2(file.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) return Fail(sqliteError(raw, "open " + file.string()));
    sqlite3_busy_timeout(raw, 5000);
    VELTO_TRY_STATUS(db.exec("PRAGMA journal_mode=WAL"));
    VELTO_TRY_STATUS(db.exec("PRAGMA foreign_keys=ON"));
    // In WAL mode NORMAL flushes at checkpoints rather than at every commit:
    // a commit survives the server being killed (the log is in the system's
    // page cache), and a power loss can only take the last commits, never
    // tear the database.
    VELTO_TRY_STATUS(db.exec("PRAGMA synchronous=NORMAL"));
    // Room for a large service's page list (tens of thousands of rows) in
    // SQLite's own cache, so listing it does not read the file again; the
    // cache grows only as far as it is used.
    VELTO_TRY_STATUS(db.exec("PRAGMA cache_size=-65536"));
    return db;
}

Database::Database(Database&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Database::~Database() {
    if (m_db) sqlite3_close_v2(m_db);
}

Result<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return Fail(sqliteError(m_db, "prepare"));
    return Statement(m_db, stmt);
}

Status Database::exec(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return {};
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return Fail(fmt::format("database: {}", text));
}

Transaction::Transaction(Database& db) : m_db(db), m_begun(db.exec("BEGIN IMMEDIATE")) {}

Transaction::~Transaction() {
    if (m_begun && !m_done) (void)m_db.exec("ROLLBACK");
}

Status Transaction::commit() {
    VELTO_TRY_STATUS(m_begun);
    m_done = true;
    return m_db.exec("COMMIT");
}

}  // namespace velto::platform
