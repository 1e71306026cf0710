/*
 * Gathers what the navigation takes from front matter and the summary, and keeps it per service
 * for as long as the hashes in the page list match. A call hands out the kept set if it is
 * current; otherwise it builds a new one, copying unchanged entries and reading the rest through
 * the caller's function. Sets are shared as pointers to const and replaced whole, so a caller can
 * go on using one while another call stores its successor.
 */
#include "platform/reader/page_facts.hpp"

#include <algorithm>

#include "platform/reader/front_matter.hpp"

namespace velto::platform::reader {
namespace {

// Only the listed rows are compared. A page dropped from the list is no reason to rebuild; its
// entry stays until the next rebuild leaves it out.
bool upToDate(const ServiceFacts& known, const std::vector<PageRow>& rows,
              std::string_view summaryPath) {
    if (known.summaryPath != summaryPath) return false;
    for (const auto& row : rows) {
        // A record without a hash cannot tell that its file changed.
        if (row.hash.empty()) return false;
        auto at = known.pages.find(row.filePath);
        if (at == known.pages.end() || at->second.hash != row.hash) return false;
        if (row.filePath == summaryPath && known.summaryHash != row.hash) return false;
    }
    return true;
}

}  // namespace

PageFacts FactsOf(std::string_view text) {
    const FrontMatter front = ReadFrontMatter(text);
    PageFacts out;
    // A page whose front matter is absent or unreadable keeps the defaults: listed, with no title
    // and no position.
    if (front.kind != FrontMatter::Kind::Read) return out;
    out.title = front.title;
    out.listed = front.listed;
    out.position = front.position;
    return out;
}

// The pointer leads into this object's map, so the caller must hold the set while using it.
const PageFacts* ServiceFacts::find(std::string_view path) const {
    auto at = pages.find(std::string(path));
    return at == pages.end() ? nullptr : &at->second.facts;
}

std::shared_ptr<const ServiceFacts> PageFactsCache::facts(const std::string& serviceId,
                                                          const std::vector<PageRow>& rows,
                                                          std::string_view summaryPath,
                                                          const ReadFile& read) {
    std::shared_ptr<const ServiceFacts> known;
    {
        std::lock_guard lock(m_mutex);
        auto at = m_services.find(serviceId);
        if (at != m_services.end()) known = at->second;
    }
    if (known && upToDate(*known, rows, summaryPath)) return known;

    // Build the new set outside the lock, taking over what is still current;
    // two requests doing this at once both read and the later one is kept.
    auto fresh = std::make_shared<ServiceFacts>();
    fresh->summaryPath = std::string(summaryPath);
    bool complete = true;  // every page's file was there to read
    for (const auto& row : rows) {
        // When a path is listed twice, the first row that yields facts counts.
        if (fresh->pages.contains(row.filePath)) continue;
        if (known && !row.hash.empty()) {
            auto at = known->pages.find(row.filePath);
            if (at != known->pages.end() && at->second.hash == row.hash) {
                fresh->pages.emplace(row.filePath, at->second);
                continue;
            }
        }
        // The block is all the navigation needs, and it is at the start.
        auto head = read(row.filePath, kMaxFrontMatter);
        // The page gets no entry, so find() returns null for it, and the others are still
        // gathered.
        if (!head) {
            complete = false;
            continue;
        }
        fresh->pages.emplace(row.filePath, ServiceFacts::Known{row.hash, FactsOf(*head)});
    }
    if (!summaryPath.empty()) {
        auto row = std::ranges::find(rows, summaryPath, &PageRow::filePath);
        const std::string hash = row == rows.end() ? std::string() : row->hash;
        if (known && known->summaryPath == summaryPath && known->summaryHash == hash &&
            !hash.empty()) {
            fresh->summaryHash = hash;
            fresh->summary = known->summary;
        } else if (auto text = read(summaryPath, kMaxSummary)) {
            fresh->summaryHash = hash;
            fresh->summary = ReadSummary(*text, summaryPath);
        } else {
            complete = false;
        }
    }
    // An incomplete set serves this call only. The older kept set stays in place, and the next
    // call can still take unchanged entries from it.
    if (complete) {
        std::lock_guard lock(m_mutex);
        m_services[serviceId] = fresh;
    }
    return fresh;
}

}  // namespace velto::platform::reader
