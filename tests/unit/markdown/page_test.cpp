/*
 * Checks what scanPage finds in a Markdown page (links, code, front matter and headings) and which
 * title pageTitle picks from the result. The scan gives byte spans into the page text, so the
 * tests cut the spans out of the source and compare the pieces as strings. Small helpers turn a
 * link or a piece of code into one line of text, which lets most cases be a table of input and
 * expected lines. The last tests feed in very large pages, to hold the scanner to linear work and
 * to the right order across many links.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markdown/page.hpp"

namespace velto::markdown {
namespace {

using Lines = std::vector<std::string>;

// Spans are half-open byte offsets: {2, 5} gives the bytes at 2, 3 and 4. The result is the source
// as written, before any decoding.
std::string bytes(std::string_view text, Span span) {
    return std::string(text.substr(span.begin, span.end - span.begin));
}

const char* formName(LinkForm form) {
    switch (form) {
        case LinkForm::Inline:
            return "inline";
        case LinkForm::Full:
            return "full";
        case LinkForm::Collapsed:
            return "collapsed";
        case LinkForm::Shortcut:
            return "shortcut";
        case LinkForm::Autolink:
            return "autolink";
        case LinkForm::Html:
            return "html";
    }
    // Reached only with a value outside the forms above. As the switch has no default label,
    // compilers can warn when a form is added without a name here.
    return "?";
}

// Each link as the bytes its spans cover: "form[!] {construct} {destination}
// path={path} title={title} target={decoded}", so that a span one byte off
// shows in the text.
Lines linksOf(std::string_view text) {
    Lines out;
    for (const Link& link : scanPage(text).links) {
        std::string line = std::string(formName(link.form)) + (link.image ? "!" : "");
        if (!link.element().empty())
            line += " " + std::string(link.element()) + "." + std::string(link.attribute());
        line += " {" + bytes(text, link.span) + "} {" + bytes(text, link.destination) + "}";
        // The optional parts appear only when they add something, so an expected line without
        // "path=" also states that the path is the whole destination.
        if (link.path != link.destination) line += " path={" + bytes(text, link.path) + "}";
        if (link.angled) line += " angled";
        if (!link.title.empty())
            line += " title={" + bytes(text, link.title) + "}=" + link.titleText;
        // Marks a destination that decoding changed: a\(1\)&amp;b.md in the page becomes
        // a(1)&b.md.
        if (link.target != bytes(text, link.destination)) line += " target=" + link.target;
        out.push_back(line);
    }
    return out;
}

TEST(ScanPage, GivesEveryLinkFormWithTheBytesARewriteReplaces) {
    // Links are ordered by where their construct begins, so a link comes before the image inside
    // it, and a reference stands where it is used, not where it is defined. Two srcset URLs give
    // two links with the same construct and different destinations. A title's span keeps the
    // page's line ends and quote marks, while its text does not: "t\r\nu" reads as t\nu.
    const struct {
        const char* name;
        std::string text;
        Lines links;
    } cases[] = {
        {"inline link and image with the three title quotes",
         "[a](x.md \"t 1\") ![i](p.png 't 2') [b](y.md (t 3))",
         {"inline {[a](x.md \"t 1\")} {x.md} title={\"t 1\"}=t 1",
          "inline! {![i](p.png 't 2')} {p.png} title={'t 2'}=t 2",
          "inline {[b](y.md (t 3))} {y.md} title={(t 3)}=t 3"}},
        {"angle brackets hold spaces and are not replaced",
         "[a](<my page.md#part> \"T\")",
         {"inline {[a](<my page.md#part> \"T\")} {my page.md#part} path={my page.md} angled "
          "title={\"T\"}=T"}},
        {"fragment and query stay outside the path",
         "[a](setup.md?x=1#install)",
         {"inline {[a](setup.md?x=1#install)} {setup.md?x=1#install} path={setup.md}"}},
        {"escapes and references are decoded in the target only",
         "[a](a\\(1\\)&amp;b.md)",
         {"inline {[a](a\\(1\\)&amp;b.md)} {a\\(1\\)&amp;b.md} target=a(1)&b.md"}},
        {"nested and escaped brackets",
         "[a [b] c](x.md) \\[no](n.md) [d\\]](y.md)",
         {"inline {[a [b] c](x.md)} {x.md}", "inline {[d\\]](y.md)} {y.md}"}},
        {"image inside a link",
         "[![i](p.png)](x.md)",
         {"inline {[![i](p.png)](x.md)} {x.md}", "inline! {![i](p.png)} {p.png}"}},
        {"reference forms point into their definition",
         "[t][Ref] ![c][] [s]\n\n[ref]: r.md \"R\"\n[c]: <c d.png>\n[s]: s.md#x\n",
         {"full {[t][Ref]} {r.md} title={\"R\"}=R", "collapsed! {![c][]} {c d.png} angled",
          "shortcut {[s]} {s.md#x} path={s.md}"}},
        {"definition over three lines, in a quote",
         "> [x]\n>\n> [x]:\n>   x.md\n>   'the\n>   title'\n",
         {"shortcut {[x]} {x.md} title={'the\n>   title'}=the\ntitle"}},
        {"a paragraph over mixed line ends, a list item and a quote",
         "x [a\nb\r\nc](p.md \"t\r\nu\") [e]\rend\n\n"
         "- [f\n  g](q.md)\n\n> [h\n> i](r.md)\n\n[e]:\r\n e.md\n",
         {"inline {[a\nb\r\nc](p.md \"t\r\nu\")} {p.md} title={\"t\r\nu\"}=t\nu",
          "shortcut {[e]} {e.md}", "inline {[f\n  g](q.md)} {q.md}",
          "inline {[h\n> i](r.md)} {r.md}"}},
        {"autolinks",
         "<https://x.y/a?b#c> <me@x.y>",
         {"autolink {<https://x.y/a?b#c>} {https://x.y/a?b#c}",
          "autolink {<me@x.y>} {me@x.y} target=mailto:me@x.y"}},
        {"raw HTML inline and in blocks, srcset URL by URL",
         "a <img alt=\"x\" src=\"i.png\"> <a href='p.md#s'>b</a>\n\n"
         "<picture>\n<source srcset=\"s1.png 1x, s2.png 2x\">\n<IMG SRC=i&amp;2.png>\n</picture>\n",
         {"html! img.src {<img alt=\"x\" src=\"i.png\">} {i.png}",
          "html a.href {<a href='p.md#s'>} {p.md#s} path={p.md}",
          "html! source.srcset {<source srcset=\"s1.png 1x, s2.png 2x\">} {s1.png}",
          "html! source.srcset {<source srcset=\"s1.png 1x, s2.png 2x\">} {s2.png}",
          "html! img.src {<IMG SRC=i&amp;2.png>} {i&amp;2.png} target=i&2.png"}},
        {"nothing in code, comments or raw text",
         "`[a](x.md)` ``<img src=\"c.png\">``\n\n```\n[b](y.md)\n```\n\n    [c](z.md)\n\n"
         "<!-- [d](w.md) <img src=\"v.png\"> -->\n\n<div>\n<script>\"<a href='s.md'>\"</script>\n"
         "<!-- <a href='k.md'> -->\n</div>\n\nend <!-- [e](u.md) --> [f](f.md)",
         {"inline {[f](f.md)} {f.md}"}},
    };
    for (const auto& c : cases) EXPECT_EQ(linksOf(c.text), c.links) << c.name;
}

const char* codeName(CodeKind kind) {
    switch (kind) {
        case CodeKind::Span:
            return "span";
        case CodeKind::Fenced:
            return "fenced";
        case CodeKind::Indented:
            return "indented";
        case CodeKind::Comment:
            return "comment";
    }
    return "?";
}

TEST(ScanPage, GivesTheBytesOfEveryPieceOfCode) {
    // A fenced span runs from the opening fence to the end of the closing one, without the line
    // end after it; an indented span starts behind the first line's indent. A backquote without a
    // partner gives no code.
    const struct {
        const char* name;
        std::string text;
        Lines code;
    } cases[] = {
        {"code spans", "a `b` ``c ` d`` `open", {"span {`b`}", "span {``c ` d``}"}},
        {"fenced, closed and unclosed",
         "```sh\n# x\n```\ntext\n~~~\nrest\n",
         {"fenced {```sh\n# x\n```}", "fenced {~~~\nrest}"}},
        {"fence in a list item ends with the item", "- ```\n  a\n\nb", {"fenced {```\n  a\n}"}},
        {"indented block without its trailing blank lines",
         "p\n\n    a\n\n    b\n\n\nq",
         {"indented {a\n\n    b}"}},
        {"comments inline and as a block",
         "a <!-- b --> c\n\n<!--\nd\n--> e\n",
         {"comment {<!-- b -->}", "comment {<!--\nd\n-->}"}},
        {"CR LF line ends", "```\r\na\r\n```\r\n", {"fenced {```\r\na\r\n```}"}},
    };
    for (const auto& c : cases) {
        const Page page = scanPage(c.text);
        Lines code;
        for (const Code& piece : page.code)
            code.push_back(std::string(codeName(piece.kind)) + " {" + bytes(c.text, piece.span) +
                           "}");
        EXPECT_EQ(code, c.code) << c.name;
        for (const Code& piece : page.code) {
            // inCode has to agree with the half-open spans: the first byte is inside, the byte at
            // the end is not.
            EXPECT_TRUE(page.inCode(piece.span.begin)) << c.name;
            EXPECT_FALSE(page.inCode(piece.span.end)) << c.name;
        }
    }
}

TEST(ScanPage, ReadsFrontMatterOnlyAtTheVeryStart) {
    const struct {
        const char* name;
        std::string text;
        std::string span;  // "-" for none
        std::string body;
        std::string title;  // "-" for none
        Lines headings;     // "level line {span} text"
    } cases[] = {
        {"none", "# A\n", "-", "", "-", {"1 1 {# A} A"}},
        {"closed by ---, headings after it counted from the top",
         "---\ntitle: Setup guide # shown\n---\n# A\n",
         "---\ntitle: Setup guide # shown\n---",
         "title: Setup guide # shown\n",
         "Setup guide",
         {"1 4 {# A} A"}},
        {"closed by ..., after a BOM, CR LF",
         "\xEF\xBB\xBF---\r\ntitle: 'It''s'\r\n...\r\nText\n===\n",
         "---\r\ntitle: 'It''s'\r\n...",
         "title: 'It''s'\r\n",
         "It's",
         {"1 4 {Text\n===} Text"}},
        {"quoted title with escapes, setext line inside is not a heading",
         "---\nx: 1\ntitle: \"A \\\"B\\\" \\u00e9\"\nnot a heading\n---\n",
         "---\nx: 1\ntitle: \"A \\\"B\\\" \\u00e9\"\nnot a heading\n---",
         "x: 1\ntitle: \"A \\\"B\\\" \\u00e9\"\nnot a heading\n",
         "A \"B\" \xC3\xA9",
         {}},
        {"plain title over two lines, nested title ignored",
         "---\nmeta:\n  title: no\ntitle: Long\n  title here\n---\n",
         "---\nmeta:\n  title: no\ntitle: Long\n  title here\n---",
         "meta:\n  title: no\ntitle: Long\n  title here\n",
         "Long title here",
         {}},
        {"block scalar title gives none",
         "---\ntitle: >\n  Folded\n---\n",
         "---\ntitle: >\n  Folded\n---",
         "title: >\n  Folded\n",
         "-",
         {}},
        {"empty", "---\n---\nx", "---\n---", "", "-", {}},
        {"unclosed is a thematic break and a setext heading",
         "---\ntitle: x\n---x\n",
         "-",
         "",
         "-",
         {}},
        {"not at the start",
         "\n---\ntitle: x\n---\n",
         "-",
         "",
         "-",
         {"2 3 {title: x\n---} title: x"}},
        {"opening line with more on it",
         "--- x\ntitle: y\n---\n",
         "-",
         "",
         "-",
         {"2 1 {--- x\ntitle: y\n---} --- x\ntitle: y"}},
    };
    for (const auto& c : cases) {
        const Page page = scanPage(c.text);
        EXPECT_EQ(page.frontMatter.has_value(), c.span != "-") << c.name;
        // The cases without front matter have no body or title to compare, so only its absence and
        // the headings are checked for them.
        if (page.frontMatter) {
            EXPECT_EQ(bytes(c.text, page.frontMatter->span), c.span) << c.name;
            EXPECT_EQ(bytes(c.text, page.frontMatter->body), c.body) << c.name;
            EXPECT_EQ(page.frontMatter->title.value_or("-"), c.title) << c.name;
        }
        Lines headings;
        for (const Heading& h : page.headings)
            headings.push_back(std::to_string(h.level) + " " + std::to_string(h.line) + " {" +
                               bytes(c.text, h.span) + "} " + h.text);
        EXPECT_EQ(headings, c.headings) << c.name;
    }
}

TEST(ScanPage, FrontMatterTitleIsNotLookedForPastTheLimit) {
    std::string text = "---\ntitle: Big\n";
    // The title comes early, on the second line, but the run of '#' makes the block longer than
    // the limit, and then no title is taken from it at all. The block itself is still recognised,
    // and the page title falls through to the heading.
    text += std::string(kFrontMatterTitleLimit, '#') + "\n---\n# Heading\n";
    const Page page = scanPage(text);
    ASSERT_TRUE(page.frontMatter);
    EXPECT_FALSE(page.frontMatter->title);
    EXPECT_EQ(pageTitle(text, page), "Heading");
}

TEST(PageTitle, FrontMatterWinsThenTheFirstHeadingLineOutsideCode) {
    // A title line is a '#' at the start of a line, then white space, then text, outside code.
    // This differs from Markdown's own headings: "#\n\nWelcome" gives Welcome, and the text keeps
    // every byte up to the newline, so a carriage return stays in "Title  \r".
    const struct {
        const char* name;
        std::string text;
        std::string title;
    } cases[] = {
        {"front matter title", "---\ntitle: From YAML\n---\n# From heading\n", "From YAML"},
        {"front matter without a title", "---\nx: 1\n---\n# From heading\n", "From heading"},
        {"a comment in front matter is no heading", "---\n# note\n---\ntext\n", ""},
        {"shell comment in a fence", "```sh\n# Using the API:\n```\n# Real\n", "Real"},
        {"indented code and HTML comments", "<!--\n# Old\n-->\n\n    x\n# Real\n", "Real"},
        {"exact bytes: CR and trailing blanks kept", "# Title  \r\nx", "Title  \r"},
        {"white space may span lines", "#\n\nWelcome\n", "Welcome"},
        {"second-level and unspaced lines are not titles", "## Two\n#One\n", ""},
        {"heading in a quote is not a title line", "> # Quoted\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pageTitle(c.text, scanPage(c.text)), c.title) << c.name;
}

TEST(ScanPage, LongAndHostilePagesStayLinear) {
    // Shapes that make naive scanners go back over the same text again and
    // again, including the ones of raw HTML, definitions and titles; the
    // link at the end must still be found with its exact span.
    const std::string shapes[] = {"<img src=\"", "<div>\n<a href='", "[a]: <b\n",
                                  "[a](b 'c\n",  "a <b c='",         "`` <!-- [x](\n"};
    // Nothing here measures time: a scanner that keeps going back over these 300,000 bytes shows
    // up as a very long run.
    for (const std::string& shape : shapes) {
        std::string page;
        while (page.size() < 300'000) page += shape;
        // The blank line ends an open paragraph or HTML block, so the unfinished constructs before
        // it cannot swallow the last link.
        page += "\n\n[end](end.md)\n";
        const Page scanned = scanPage(page);
        ASSERT_FALSE(scanned.links.empty()) << shape;
        EXPECT_EQ(bytes(page, scanned.links.back().destination), "end.md") << shape;
    }
}

TEST(ScanPage, APageOfManyLinksGivesEachOnceInPageOrder) {
    // Enough links that the scanner gathers them in several chunks, with
    // HTML blocks (scanned apart from paragraphs) between paragraphs and
    // inline HTML before a link in the same paragraph.
    std::string page;
    std::size_t count = 0;
    // Each group adds four links, a to d: an HTML image, an inline link, a reference image and a
    // link in an HTML block. The loop makes 70,000 groups and so ends at exactly 280,000 links.
    for (std::size_t group = 0; count < 280'000; ++group) {
        const std::string n = std::to_string(group);
        page += "<img src=\"" + n + "a\"> [x](" + n + "b) ![y][r]\n\n<div><a href=\"" + n +
                "d\">z</a>\n\n";
        count += 4;
    }
    // The one definition follows all its uses, so no reference can be resolved before the end of
    // the page is read.
    page += "[r]: c\n";
    const Page scanned = scanPage(page);
    ASSERT_EQ(scanned.links.size(), count);
    // Mismatches are counted and reported once; a shift near the start would otherwise give up to
    // 280,000 messages.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Link& link = scanned.links[i];
        // Link 5 belongs to group 5 / 4 = 1 and has letter 5 % 4 = 1, so its target is "1b". Link
        // 6 is the reference image, whose target comes from the definition and has no group
        // number.
        const std::string want = i % 4 == 2 ? "c" : std::to_string(i / 4) + "abcd"[i % 4];
        if (link.target != want || (i > 0 && link.span.begin <= scanned.links[i - 1].span.begin))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace velto::markdown
