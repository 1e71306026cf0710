#pragma once

// Search in the reader view: what each page's text is to the index, kept up
// to date as pages are stored, and the page that shows the matches.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "errors/errors.hpp"
#include "platform/api/routes.hpp"

namespace velto::platform::reader {

// Index every page of the service as it is stored now.
Status IndexService(PlatformState& state, std::string_view serviceId);

// Indexing a large service takes longer than a publish should wait for its
// answer, so it happens on a thread of its own, a service at a time; a
// search waits for the work queued for its service, so it never answers
// from pages that are gone.
class SearchIndexer {
public:
    explicit SearchIndexer(PlatformState& state);
    ~SearchIndexer();
    SearchIndexer(const SearchIndexer&) = delete;
    SearchIndexer& operator=(const SearchIndexer&) = delete;

    // Index the service again soon (once, however often it is asked).
    void schedule(std::string serviceId);
    // Return once nothing is queued or running for the service.
    void waitFor(std::string_view serviceId);

private:
    void work();

    PlatformState& m_state;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_pending;
    std::string m_running;
    bool m_stopping = false;
    std::thread m_thread;  // last: it starts once the rest is ready
};

// Index the services whose index is not known to be complete (a database
// from before search, one whose index was lost, or a server stopped before
// it indexed a change).
Status IndexMissingServices(PlatformState& state);

// The reader URL of a service's search.
inline constexpr std::string_view kSearchPage = "-/search";

// The article of the search page for `query` over the service whose reader
// pages live below `readerBase`.
std::string SearchResultsHtml(const std::vector<SearchHit>& hits, std::string_view query,
                              std::string_view readerBase);

}  // namespace velto::platform::reader
