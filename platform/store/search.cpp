/*
 * Turns what a reader types into an FTS5 query and keeps the full-text rows it runs against.
 * Store::search passes the text through SearchExpression, then ranks the matching rows of one
 * service. Those rows come from replaceSearchEntries, which swaps a service's set in one
 * transaction and records the service in search_indexed. markSearchStale removes only that record,
 * so search goes on answering from the old rows until they are replaced.
 */
#include "platform/store/search.hpp"

#include "platform/store/store.hpp"

namespace velto::platform {
namespace {

// Enough for any question a reader asks; a longer one is cut, not refused.
constexpr std::size_t kMaxWords = 16;
constexpr std::size_t kMaxWordBytes = 64;
constexpr int kMaxHits = 50;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The word cut to at most kMaxWordBytes, never inside a UTF-8 sequence.
std::string_view cutWord(std::string_view word) {
    if (word.size() <= kMaxWordBytes) return word;
    // The word is longer than the limit here, so word[end] is readable. The loop backs off while
    // the first byte left out is a continuation byte: a three-byte character at bytes 63 to 65
    // moves the cut from 64 to 63.
    std::size_t end = kMaxWordBytes;
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
    return word.substr(0, end);
}

// The markers FTS5 puts around matches must not occur in the text itself.
std::string withoutMarkers(std::string_view text) {
    std::string out(text);
    std::erase_if(out, [](char c) { return c == kSnippetOpen || c == kSnippetClose; });
    return out;
}

}  // namespace

// The query say "hi" becomes "say" """hi""", since a quote inside an FTS5 string is written twice.
// Phrases side by side are joined by an implicit AND, so a row must match all of them.
std::string SearchExpression(std::string_view query) {
    std::string out;
    std::size_t words = 0;
    for (std::size_t at = 0; at < query.size() && words < kMaxWords;) {
        while (at < query.size() && isBlank(query[at])) ++at;
        std::size_t end = at;
        while (end < query.size() && !isBlank(query[end])) ++end;
        // Only blanks were left; going on would add an empty phrase.
        if (end == at) break;
        const std::string_view word = cutWord(query.substr(at, end - at));
        // Moves on from the uncut end, so the tail of a shortened word is dropped rather than read
        // as another word.
        at = end;
        if (!out.empty()) out.push_back(' ');
        out.push_back('"');
        for (char c : word) {
            if (c == '"') out.push_back('"');
            if (c != '\0') out.push_back(c);
        }
        out.push_back('"');
        ++words;
    }
    return out;
}

Status Store::createSearchSchema() {
    // Titles and headings weigh more than text; stemming finds "install"
    // in "installing".
    return m_db.exec(
        "CREATE VIRTUAL TABLE IF NOT EXISTS search_text USING fts5("
        "service_id UNINDEXED, page_path UNINDEXED, page_title, anchor UNINDEXED, heading, body, "
        "tokenize = 'porter unicode61 remove_diacritics 2');"
        "CREATE TABLE IF NOT EXISTS search_indexed (service_id TEXT PRIMARY KEY);");
}

// An empty list is valid: it clears the service's rows and still marks the service as indexed.
Status Store::replaceSearchEntries(std::string_view serviceId,
                                   const std::vector<SearchEntry>& entries) {
    std::lock_guard lock(m_mutex);
    // Declared after the lock and so destroyed before it: the rollback on an early return still
    // runs under the mutex.
    Transaction tx(m_db);
    VELTO_TRY_STATUS(tx.begun());
    {
        auto st = m_db.prepare("DELETE FROM search_text WHERE service_id = ?1");
        if (!st) return Fail(st.error());
        VELTO_TRY_STATUS(st->bind(1, serviceId).run());
    }
    for (const auto& e : entries) {
        auto st = m_db.prepare(
            "INSERT INTO search_text (service_id, page_path, page_title, anchor, heading, body) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!st) return Fail(st.error());
        st->bind(1, serviceId).bind(2, e.pagePath).bind(3, withoutMarkers(e.pageTitle));
        st->bind(4, e.anchor).bind(5, withoutMarkers(e.heading)).bind(6, withoutMarkers(e.text));
        VELTO_TRY_STATUS(st->run());
    }
    auto st = m_db.prepare("INSERT OR IGNORE INTO search_indexed (service_id) VALUES (?1)");
    if (!st) return Fail(st.error());
    VELTO_TRY_STATUS(st->bind(1, serviceId).run());
    return tx.commit();
}

Status Store::markSearchStale(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare("DELETE FROM search_indexed WHERE service_id = ?1");
    if (!st) return Fail(st.error());
    return st->bind(1, serviceId).run();
}

Result<bool> Store::searchIndexed(std::string_view serviceId) {
    std::lock_guard lock(m_mutex);
    auto st = m_db.prepare("SELECT 1 FROM search_indexed WHERE service_id = ?1");
    if (!st) return Fail(st.error());
    return st->bind(1, serviceId).step();
}

Result<std::vector<SearchHit>> Store::search(std::string_view serviceId, std::string_view query) {
    std::vector<SearchHit> out;
    const std::string expression = SearchExpression(query);
    if (expression.empty()) return out;
    std::lock_guard lock(m_mutex);
    // The bm25 weights follow the column order of the table: 10 for page_title, 4 for heading, 1
    // for body. Better matches get lower values, so ascending order puts the best first. The
    // snippet is taken from column 5, body, and char(1) and char(2) must stay equal to
    // kSnippetOpen and kSnippetClose.
    auto st = m_db.prepare(
        "SELECT page_path, page_title, anchor, heading, "
        "snippet(search_text, 5, char(1), char(2), '…', 24) FROM search_text "
        "WHERE search_text MATCH ?1 AND service_id = ?2 "
        "ORDER BY bm25(search_text, 0, 0, 10.0, 0, 4.0, 1.0) LIMIT ?3");
    if (!st) return Fail(st.error());
    st->bind(1, expression).bind(2, serviceId).bind(3, std::int64_t{kMaxHits});
    for (;;) {
        auto row = st->step();
        if (!row) return Fail(row.error());
        if (!*row) return out;
        out.push_back({st->text(0), st->text(1), st->text(2), st->text(3), st->text(4)});
    }
}

}  // namespace velto::platform
