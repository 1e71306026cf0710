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

void LocalPage::hold(std::string text) {
    hash = util::ComputeMD5String(text);
    size = static_cast<std::int64_t>(text.size());
    page.Markdown = std::move(text);
    held = true;
}

void LocalPage::release() {
    // Give the memory back, not just the length.
    std::string().swap(page.Markdown);
    held = false;
}

}  // namespace velto::publish
