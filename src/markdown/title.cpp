// A page's title. The rule a page without front matter follows is the one
// publishing has always used (the first "# " line, taken exactly), so that
// titles already on the platform stay; it only no longer reads a shell
// comment in a code block, or a line of front matter, as a heading.

#include <re2/re2.h>

#include "markdown/page.hpp"

namespace velto::markdown {
namespace {

const RE2& titleLinePattern() {
    static const RE2 re = [] {
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        return RE2(R"((?m)^#\s+(.+)$)", options);
    }();
    return re;
}

}  // namespace

std::string pageTitle(std::string_view text, const Page& page) {
    if (page.frontMatter && page.frontMatter->title && !page.frontMatter->title->empty())
        return *page.frontMatter->title;
    const std::size_t skipped = page.frontMatter ? page.frontMatter->span.end : 0;
    auto hidden = [&](std::size_t offset) { return offset < skipped || page.inCode(offset); };
    const re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[2];
    std::size_t from = 0;
    while (from < text.size() &&
           titleLinePattern().Match(input, from, text.size(), RE2::UNANCHORED, groups, 2)) {
        const auto mark = static_cast<std::size_t>(groups[0].data() - text.data());
        const auto title = static_cast<std::size_t>(groups[1].data() - text.data());
        if (!hidden(mark) && !hidden(title)) return std::string(groups[1].data(), groups[1].size());
        // The next line that could start a title.
        const std::size_t lineEnd = text.find('\n', mark);
        if (lineEnd == std::string_view::npos) break;
        from = lineEnd + 1;
    }
    return {};
}

}  // namespace velto::markdown
