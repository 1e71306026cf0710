#pragma once

// A page of one publish as the comparison and the upload see it.

#include <cstdint>
#include <optional>
#include <string>

#include "api/records.hpp"
#include "util/file_system.hpp"

namespace velto::publish {

// A page with the hash and size of its final (rewritten) text. The text
// itself is held only while the page may still be uploaded: a page that the
// platform already has lets its text go, and one whose hash the hash cache
// vouches for is never read, so a run's memory follows what it sends rather
// than the size of the project.
struct LocalPage {
    api::Page page;         // Markdown is the final text while `held`; Title is
                            // known once the file was read
    std::string diskPath;   // where the page is read from
    std::string hash;       // content hash of the final text
    std::int64_t size = 0;  // bytes of the final text
    bool held = false;
    // The file as it was before it was read, when a hash cache asked for it.
    std::optional<util::FileIdentity> identity;

    // A page holding `page.Markdown` as its final text.
    static LocalPage Holding(api::Page page);
    // Take `text` as the page's final text, holding it.
    void hold(std::string text);
    // Let the text go; the hash and size stay.
    void release();
};

}  // namespace velto::publish
