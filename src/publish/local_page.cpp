/*
 * Builds a page whose text is already in memory, taking hash and size from that same text.
 */
#include "publish/local_page.hpp"

#include "util/hash.hpp"

namespace velto::publish {

Result<LocalPage> LocalPage::Holding(api::Page page) {
    LocalPage local;
    local.page = std::move(page);
    // Reads `local.page`, as `page` has been moved from; a hashing error returns here.
    VELTO_TRY(hash, util::ComputeMD5String(local.page.Markdown));
    local.hash = std::move(hash);
    local.size = static_cast<std::int64_t>(local.page.Markdown.size());
    local.held = true;
    return local;
}

}  // namespace velto::publish
