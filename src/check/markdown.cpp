#include "check/markdown.hpp"

#include "markdown/page.hpp"

namespace velto::check {

MarkdownOutline scanMarkdown(std::string_view text) {
    // The check has always read a page's front matter as Markdown and
    // checked only bracketed links; it keeps those findings until it
    // reports what the reader shows.
    markdown::Page page = markdown::scanPage(text, {.frontMatter = false});
    MarkdownOutline outline;
    for (markdown::Link& link : page.links) {
        if (link.form == markdown::LinkForm::Autolink || link.form == markdown::LinkForm::Html)
            continue;
        outline.links.push_back({link.image, std::move(link.target), link.span.begin});
    }
    for (markdown::Heading& heading : page.headings)
        outline.headings.push_back({std::move(heading.text), heading.offset});
    outline.htmlIds = std::move(page.htmlIds);
    return outline;
}

}  // namespace velto::check
