#pragma once

// A page of one publish as the comparison and the upload see it.

#include <cstdint>
#include <optional>
#include <string>

#include "api/records.hpp"
#include "util/file_system.hpp"

namespace velto::publish {

// A page with the hash and size of its final (rewritten) text. A publish
// keeps no texts: a page is read and rewritten on its way to its hash, and
// read and rewritten again by the task that uploads it, and a page whose hash
// the hash cache vouches for is not read at all, so memory follows the
// uploads in flight rather than the size of the project.
struct CachedHash;

struct LocalPage {
    api::Page page;         // Markdown is the final text while `held`; Title is
                            // known once the file was read
    std::string diskPath;   // where the page is read from
    std::string hash;       // content hash of the final text (empty: not made,
                            // as the page is sent whatever it holds)
    std::int64_t size = 0;  // bytes of the final text
    bool held = false;      // page.Markdown holds the final text
    // The file as it was before it was read, when a hash cache asked for it.
    std::optional<util::FileIdentity> identity;
    // The hash cache's entry that gave `hash` and `size` without reading the
    // file, when one did.
    const CachedHash* cached = nullptr;
    // The destinations the page's links looked up in its first rewrite, as
    // the hash cache keeps them (in `cached` when that gave the page), and
    // when a hash cache asked for it their digest; `looked` tells that the
    // rewrite recorded them.
    std::string destinations;
    std::string destinationsDigest;
    bool looked = false;

    // A page holding `page.Markdown` as its final text; fail as hashing fails.
    static Result<LocalPage> Holding(api::Page page);
};

}  // namespace velto::publish
