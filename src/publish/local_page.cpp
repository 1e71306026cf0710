#include "publish/local_page.hpp"

#include "util/hash.hpp"

namespace velto::publish {

LocalPage LocalPage::Holding(api::Page page) {
    LocalPage local;
    local.page = std::move(page);
    local.hash = util::ComputeMD5String(local.page.Markdown);
    local.size = static_cast<std::int64_t>(local.page.Markdown.size());
    local.held = true;
    return local;
}

}  // namespace velto::publish
