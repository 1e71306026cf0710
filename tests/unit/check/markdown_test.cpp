/*
 * Checks which links scanMarkdown finds in a page and where it places them. The table test goes
 * through linksOf, which writes each link as one string, so a row compares order, position, image
 * mark and destination together. The last test feeds in long pages of unfinished constructs and
 * sets no time limit itself: a scanner that rereads text shows there as a very slow run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/line_index.hpp"
#include "check/markdown.hpp"

namespace velto::check {
namespace {

using Lines = std::vector<std::string>;

// Every link of a page as "line:column destination", images marked with "!".
Lines linksOf(std::string_view text) {
    Lines out;
    // Built over the same text that is scanned, since a link's offset counts bytes into it. A
    // byte-order mark takes no column, so a link right after one is at 1:1.
    LineIndex index(text);
    for (const MarkdownLink& link : scanMarkdown(text).links) {
        const TextPosition at = index.at(link.offset);
        out.push_back(std::to_string(at.line) + ":" + std::to_string(at.column) + " " +
                      (link.image ? "!" : "") + link.destination);
    }
    return out;
}

TEST(ScanMarkdown, FindsTheLinksAReaderCanFollowAndNothingInCode) {
    const struct {
        const char* name;
        std::string text;
        // A reference link is placed where it is used, not where it is defined: "[full][Ref]"
        // fills columns 1 to 11, so "[collapsed][]" is at 1:13. Labels match in any letter case,
        // and one without a definition gives no link. An outer link comes before the image inside
        // it, but a link inside a link's text leaves the outer one as plain text.
        Lines links;
    } cases[] = {
        {"inline link and titled image",
         "[a](x.md) ![i](p.png \"t\")",
         {"1:1 x.md", "1:11 !p.png"}},
        {"code span", "`[a](x.md)` [b](y.md)", {"1:13 y.md"}},
        {"longer code span", "``a ` [x](y.md) ``", {}},
        {"backticks with no closer", "`[a](x.md)", {"1:2 x.md"}},
        {"fenced block", "```\n[a](x.md)\n```\n[b](y.md)", {"4:1 y.md"}},
        {"tilde fence needs as long a closer",
         "~~~~\n~~~\n[a](x.md)\n~~~~\n[b](y.md)",
         {"5:1 y.md"}},
        {"unclosed fence runs to the end", "```\n[a](x.md)", {}},
        {"fence in a list item", "- item\n\n  ```\n  [a](x.md)\n  ```\n- [b](y.md)", {"6:3 y.md"}},
        {"fence in a quote", "> ```\n> [a](x.md)\n> ```\n> [b](y.md)", {"4:3 y.md"}},
        {"quote ends the fence", "> ```\n> [a](x.md)\n\n[b](y.md)", {"4:1 y.md"}},
        {"indented code", "para\n\n    [a](x.md)\n\n[b](y.md)", {"5:1 y.md"}},
        {"indented continuation is text", "para\n    [a](x.md)", {"2:5 x.md"}},
        {"indented paragraph in a list item", "- item\n\n    [a](x.md)", {"3:5 x.md"}},
        {"lazy continuation after a list", "- item\n[a](x.md)", {"2:1 x.md"}},
        {"references, defined after use",
         "[full][Ref] [collapsed][] [shortcut] [undefined][nope] [nope]\n\n"
         "[ref]: r.md\n[collapsed]: <c d.md> \"title\"\n[SHORTCUT]: s.md\n",
         {"1:1 r.md", "1:13 c d.md", "1:27 s.md"}},
        {"autolinks are never local", "<https://x.y/a.md> <me@x.y> <a.md>", {}},
        {"escaped brackets", "\\[a](x.md) [b\\]](y.md)", {"1:12 y.md"}},
        {"HTML comment", "a <!-- [x](x.md) --> [b](y.md)\n\n<!--\n[c](z.md)\n-->", {"1:22 y.md"}},
        {"HTML block until a blank line", "<div>\n[a](x.md)\n</div>\n\n[b](y.md)", {"5:1 y.md"}},
        {"inline tag hides its attributes",
         "<span title=\"[a](x.md)\">[b](y.md)</span>",
         {"1:25 y.md"}},
        {"nested brackets", "[a [b] c](x.md)", {"1:1 x.md"}},
        {"a link inside a link's text wins", "[a [b](y.md) c](x.md)", {"1:4 y.md"}},
        {"image inside a link", "[![i](p.png)](x.md)", {"1:1 x.md", "1:2 !p.png"}},
        {"destination forms",
         "[a](<my file.md>) [b](x(1).md) [c](x&amp;y.md) [d](\\(e\\).md)",
         {"1:1 my file.md", "1:19 x(1).md", "1:32 x&y.md", "1:48 (e).md"}},
        {"unbalanced parentheses", "[a](x(.md) [b](y.md)", {"1:12 y.md"}},
        {"title on the next line", "[a](x.md\n'title')", {"1:1 x.md"}},
        {"text over two lines", "[a\nb](x.md)", {"1:1 x.md"}},
        {"byte-order mark and CR LF",
         "\xEF\xBB\xBF[a](x.md)\r\n[b](y.md)\r\n",
         {"1:1 x.md", "2:1 y.md"}},
        {"a byte that is not UTF-8 is one column", "\xE9 [a](x.md)", {"1:3 x.md"}},
        {"headings hold links", "# [a](x.md)\n\nTitle [b](y.md)\n===", {"1:3 x.md", "3:7 y.md"}},
    };
    for (const auto& c : cases) EXPECT_EQ(linksOf(c.text), c.links) << c.name;
}

TEST(ScanMarkdown, LongAndHostilePagesStayLinear) {
    // Shapes that make naive scanners go back over the same text again and
    // again; each line of 200,000 bytes holds one real link at its end.
    const std::string shapes[] = {"![[]()", "[a](b(c)", "`a ``b ", "<a b=\"", "a <!--", "[a](\n"};
    for (const std::string& shape : shapes) {
        std::string page;
        while (page.size() < 200'000) page += shape;
        // The blank line ends the paragraph, so whatever the shapes left open cannot swallow the
        // link that follows.
        page += "\n\n[end](end.md)\n";
        const auto links = scanMarkdown(page).links;
        // ASSERT ends the test here, because back() on an empty vector is undefined.
        ASSERT_FALSE(links.empty()) << shape;
        // Only the last link is compared, since a shape such as "![[]()" may give links of its
        // own.
        EXPECT_EQ(links.back().destination, "end.md") << shape;
    }
}

}  // namespace
}  // namespace velto::check
