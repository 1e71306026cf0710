/*
 * Turns stored pages into search entries and search hits into HTML. IndexService() lists a
 * service's pages, splits their rendered text at the headings, and hands the store one complete
 * list to replace the old entries. SearchIndexer runs it on a worker thread fed by a queue;
 * m_mutex guards the queue, the name of the running service and the stop flag, and one condition
 * variable announces both new and finished work. IndexMissingServices() does the same work on the
 * caller's thread.
 */
#include "platform/reader/search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "platform/reader/front_matter.hpp"
#include "platform/reader/html.hpp"
#include "platform/reader/markdown.hpp"
#include "platform/reader/sanitize.hpp"
#include "platform/store/paths.hpp"
#include "util/input_file.hpp"

namespace velto::platform::reader {
namespace {

// A page larger than this is not rendered by the reader either.
constexpr std::size_t kMaxIndexedPage = std::size_t{32} << 20;

// The page's text by the parts its headings start; none when its file is
// missing, unreadable or too large.
std::vector<TextSection> sectionsOf(PlatformState& state, std::string_view serviceId,
                                    const std::string& path) {
    std::vector<TextSection> sections;
    if (CheckRelativePath(path)) return sections;
    auto size = state.files.sizeOf(serviceId, path);
    // A page of exactly 32 MiB (33554432 bytes) still passes. The read below is given the same
    // limit again, because the file may have changed since its size was taken.
    if (!size || static_cast<std::uint64_t>(*size) > kMaxIndexedPage) return sections;
    auto file = util::InputFile::OpenRegular(state.files.pathOf(serviceId, path).string());
    if (!file) return sections;
    auto text = file->readAll(kMaxIndexedPage);
    if (!text) return sections;
    // Front matter is never shown, so it is not searched either.
    const FrontMatter front = ReadFrontMatter(*text);
    // The call is made for the sections it fills; its return value is dropped, so the link
    // callback can hand URLs back unchanged.
    RenderMarkdown(
        std::string_view(*text).substr(front.length),
        [](std::string_view url, bool) { return std::string(url); }, &sections);
    return sections;
}

// Runs of blanks become one space and none stay at the ends: " a \n b " gives "a b". Leading
// blanks are skipped because the output is still empty, and at most one trailing space can be left
// to remove.
std::string collapseBlanks(std::string_view text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out.push_back(blank ? ' ' : c);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The snippet as HTML: escaped, the matched words marked.
std::string snippetHtml(std::string_view snippet) {
    const std::string text = collapseBlanks(snippet);
    const std::string_view rest = text;
    std::string out;
    std::size_t at = 0;
    while (at < rest.size()) {
        const std::size_t next = rest.find_first_of("\x01\x02", at);
        // The pieces between marker bytes are escaped one by one, so the mark tags added here are
        // not escaped themselves. After the last marker, next is npos and substr() clamps the huge
        // length to the end of the text.
        out += EscapeHtml(rest.substr(at, next - at));
        if (next == std::string_view::npos) break;
        out += rest[next] == kSnippetOpen ? "<mark>" : "</mark>";
        at = next + 1;
    }
    return out;
}

}  // namespace

// A page that yields no sections adds nothing and does not fail the run. The list is handed over
// even when it is empty, so a service that lost its last page does not keep the old entries.
Status IndexService(PlatformState& state, std::string_view serviceId) {
    VELTO_TRY(pages, state.store.listPages(serviceId));
    std::vector<SearchEntry> entries;
    for (const auto& page : pages) {
        const std::string title = page.title.empty() ? page.filePath : page.title;
        for (auto& section : sectionsOf(state, serviceId, page.filePath))
            entries.push_back({page.filePath, title, std::move(section.anchor),
                               collapseBlanks(section.heading), collapseBlanks(section.text)});
    }
    return state.store.replaceSearchEntries(serviceId, entries);
}

SearchIndexer::SearchIndexer(PlatformState& state) : m_state(state) {
    m_thread = std::thread([this] { work(); });
}

SearchIndexer::~SearchIndexer() {
    {
        // The flag changes under the lock; otherwise the worker could test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    // The worker empties the queue before it returns, so this can take as long as the remaining
    // indexing, and the state must stay alive until then.
    m_thread.join();
}

void SearchIndexer::schedule(std::string serviceId) {
    {
        std::lock_guard lock(m_mutex);
        // The service being indexed has already left m_pending, so a change that arrives during
        // its run queues it once more instead of being lost.
        if (std::ranges::find(m_pending, serviceId) == m_pending.end())
            m_pending.push_back(std::move(serviceId));
    }
    // The worker and the callers of waitFor() sleep on the same variable; waking just one could
    // pick a waiter and leave the worker asleep.
    m_changed.notify_all();
}

// A stop also ends the wait, even if the service is still queued by then.
void SearchIndexer::waitFor(std::string_view serviceId) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return m_stopping || (m_running != serviceId &&
                              std::ranges::find(m_pending, serviceId) == m_pending.end());
    });
}

void SearchIndexer::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_pending.empty(); });
        // Work queued before the stop is done first: a search after the
        // next start then finds what was published.
        if (m_pending.empty()) return;
        // The name moves from the queue to m_running under one lock, so waitFor() cannot see a
        // moment when the service is in neither place.
        m_running = std::move(m_pending.front());
        m_pending.pop_front();
        // Indexing runs unlocked so that schedule() does not block on it. Reading m_running
        // meanwhile is fine, since this thread is its sole writer.
        lock.unlock();
        // A failure is printed and the service is not queued again; its next schedule() is the
        // next attempt.
        if (auto indexed = IndexService(m_state, m_running); !indexed) {
            fmt::print(stderr, "velto-platform: search index of service {}: {}\n", m_running,
                       indexed.error().text());
            std::fflush(stderr);
        }
        lock.lock();
        m_running.clear();
        m_changed.notify_all();
    }
}

// The first error ends the pass, leaving the services after it as they were.
Status IndexMissingServices(PlatformState& state) {
    VELTO_TRY(services, state.store.listAllServices());
    for (const auto& listing : services) {
        VELTO_TRY(indexed, state.store.searchIndexed(listing.service.id));
        if (!indexed) VELTO_TRY_STATUS(IndexService(state, listing.service.id));
    }
    return {};
}

std::string SearchResultsHtml(const std::vector<SearchHit>& hits, std::string_view query,
                              std::string_view readerBase) {
    std::string out = "<h1>Search</h1>\n";
    // This test comes before the one for hits, so a query with no usable words gets the prompt
    // rather than a claim that nothing matches.
    if (SearchExpression(query).empty()) return out + "<p>Type the words to look for.</p>\n";
    if (hits.empty())
        return out +
               fmt::format("<p>No page matches <strong>{}</strong>.</p>\n", EscapeHtml(query));
    out += "<ol class=\"results\">\n";
    for (const auto& hit : hits) {
        std::string href = std::string(readerBase) + EscapeUrlPath(hit.pagePath);
        if (!hit.anchor.empty()) href += "#" + hit.anchor;
        std::string title = EscapeHtml(hit.pageTitle);
        // A heading equal to the page title is not repeated: page "Setup" with heading "Ports"
        // shows both, with heading "Setup" just the one.
        if (!hit.heading.empty() && hit.heading != hit.pageTitle)
            title += " &rsaquo; " + EscapeHtml(hit.heading);
        // The title was escaped while it was put together and must not be escaped twice; the link,
        // path and anchor together, is escaped here.
        out += fmt::format("<li><a href=\"{}\">{}</a>", EscapeHtml(href), title);
        if (!hit.snippet.empty()) out += fmt::format("<p>{}</p>", snippetHtml(hit.snippet));
        out += "</li>\n";
    }
    return out + "</ol>\n";
}

}  // namespace velto::platform::reader
