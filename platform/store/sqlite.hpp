#pragma once

// A thin RAII layer over SQLite. Statements take their values through bound
// parameters only, so no text from a request ever becomes part of SQL.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.hpp"

namespace velto::platform {

class Database;

// One prepared statement; finalized when it goes.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Bind parameters by 1-based index; text is copied by SQLite.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    // Run one step: true when a row is ready, false when done.
    Result<bool> step();
    // Run to completion, ignoring rows.
    Status run();

    // Read a column of the current row (0-based).
    std::string text(int column) const;
    // The text as SQLite holds it: valid until the next step or the
    // statement's end.
    std::string_view textView(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    int m_bindError = SQLITE_OK;
};

// One open database connection; closed when it goes.
class Database {
public:
    // Open (creating if missing) the database file with WAL journaling.
    static Result<Database> Open(const std::filesystem::path& file);

    Database(Database&& other) noexcept;
    Database& operator=(Database&&) = delete;
    Database(const Database&) = delete;
    ~Database();

    // Prepare one statement.
    Result<Statement> prepare(std::string_view sql);
    // Run SQL text without parameters (schema, pragmas, transaction control).
    Status exec(const char* sql);

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    sqlite3* m_db;
};

// A transaction rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // Whether BEGIN succeeded; nothing else may run otherwise.
    Status begun() const { return m_begun; }
    // Commit; after this the destructor does nothing.
    Status commit();

private:
    Database& m_db;
    Status m_begun;
    bool m_done = false;
};

}  // namespace velto::platform
