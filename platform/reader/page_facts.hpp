#pragma once

// What the navigation needs of each page's stored file: its front matter's
// title, place and listing, and the service's SUMMARY.md. Every reader page
// shows the navigation, so these are read once per content of a file (the
// page list carries each file's hash) and kept, not read again for every
// request: a service of thousands of pages would otherwise read thousands of
// files per page view.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/reader/summary.hpp"
#include "platform/store/records.hpp"

namespace velto::platform::reader {

struct PageFacts {
    std::optional<std::string> title;
    bool listed = true;
    std::optional<double> position;
};

// The facts of the front matter at the start of a page's text.
PageFacts FactsOf(std::string_view text);

struct ServiceFacts {
    struct Known {
        std::string hash;  // the content they were read from
        PageFacts facts;
    };
    std::unordered_map<std::string, Known> pages;  // by page path
    std::string summaryPath;                       // empty: no summary
    std::string summaryHash;
    std::vector<SummaryEntry> summary;

    const PageFacts* find(std::string_view path) const;
};

class PageFactsCache {
public:
    // Read at most `limit` bytes of a stored file; none when it is missing
    // or cannot be read (then nothing is kept for it, so that it is read
    // again once it is there).
    using ReadFile =
        std::function<std::optional<std::string>(std::string_view path, std::size_t limit)>;

    // The facts of every page in `rows`, and the summary at `summaryPath`
    // (empty: none), reading only what changed since the last call for the
    // service.
    std::shared_ptr<const ServiceFacts> facts(const std::string& serviceId,
                                              const std::vector<PageRow>& rows,
                                              std::string_view summaryPath, const ReadFile& read);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<const ServiceFacts>> m_services;
};

// The most bytes of a SUMMARY.md read; a table of contents of thousands of
// pages is a few hundred KB.
inline constexpr std::size_t kMaxSummary = std::size_t{1} << 20;

}  // namespace velto::platform::reader
