#include "publish/links.hpp"

#include <gtest/gtest.h>

#include <string>

#include "publish/lexical_path.hpp"

namespace velto::publish {
namespace {

struct LinkCase {
    const char* in;
    const char* out;
};

TEST(TransformMarkdownLinks, PageLinksFromAPageInAFolder) {
    const LinkCase cases[] = {
        {"[Next](next.md)", "[Next](./next.md)"},
        {"[Next](./next.md)", "[Next](./next.md)"},
        {"[Deep](sub/deep.md)", "[Deep](sub/deep.md)"},
        {"[Intro](../intro.md)", "[Intro](../intro.md)"},
        {"[API](/docs/api/index.md)", "[API](../api/index.md)"},
        {"[Home](../../README.md)", "[Home](../..)"},
        {"[Top](/top.md)", "[Top](../../top.md)"},
        // Left alone: an anchor or a web address, and an upper-case extension.
        {"[A](next.md#part)", "[A](next.md#part)"},
        {"[W](https://x.org/a.md)", "[W](https://x.org/a.md)"},
        {"[U](NEXT.MD)", "[U](NEXT.MD)"},
        // Climbing above the project still has a relative path; an absolute
        // target has none and goes under the service's pages.
        {"[Up](../../../x.md)", "[Up](../../../x.md)"},
        {"[Abs](//abs/x.md)", "[Abs](demo/pages//abs/x.md)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transformMarkdownLinks(c.in, {}, {}, "docs/guide/setup.md", "demo", "README.md"),
                  c.out)
            << c.in;
}

TEST(TransformMarkdownLinks, PageLinksFromTheReadme) {
    const LinkCase cases[] = {
        {"[Guide](docs/guide/setup.md)", "[Guide](demo/pages/docs/guide/setup.md)"},
        {"[Guide](./docs/guide/setup.md)", "[Guide](demo/pages/docs/guide/setup.md)"},
        {"[Other](../other.md)", "[Other](demo/pages/other.md)"},
        {"[Self](README.md)", "[Self](../..)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transformMarkdownLinks(c.in, {}, {}, "README.md", "demo", "README.md"), c.out)
            << c.in;
}

TEST(TransformMarkdownLinks, TopLevelPageTreatsLeadingParentAsAbsent) {
    EXPECT_EQ(transformMarkdownLinks("[X](../x.md)", {}, {}, "index.md", "demo", "README.md"),
              "[X](./x.md)");
}

TEST(TransformMarkdownLinks, RewritesEveryLinkAndKeepsTheRestByteForByte) {
    const std::string text =
        "\xEF\xBB\xBF# T\r\n[a](a.md) and \xFF\xFE [b](../b.md)\r\n![i](../img/x.png)\r\n";
    const PathMap urls{{"docs/img/x.png", "https://cdn/x.png"}};
    const PathMap hashes{{"docs/img/x.png", "h1"}};
    EXPECT_EQ(transformMarkdownLinks(text, urls, hashes, "docs/guide/p.md", "demo", "README.md"),
              "\xEF\xBB\xBF# T\r\n[a](./a.md) and \xFF\xFE [b](../b.md)\r\n"
              "![i](https://cdn/x.png?v=h1)\r\n");
}

// Code is shown as written: link-shaped text in it stays byte for byte, and
// the links around it are rewritten as they always were.
TEST(MayHoldCode, FindsEveryMarkAndOnlyThose) {
    const std::pair<const char*, bool> cases[] = {
        {"plain prose, single blanks only", false},
        {"three   blanks", false},
        {"four    blanks", true},
        {"  \n  blanks split by a line end", false},
        {"a `span`", true},
        {"a\ttab", true},
        {"~~ two tildes", false},
        {"fence at the end ~~~", true},
        {"<!- almost a comment", false},
        {"text <!-- comment", true},
        {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(mayHoldCode(text), expected) << text;
}

TEST(TransformMarkdownLinks, LeavesCodeAsWritten) {
    const PathMap urls{{"docs/img/x.png", "https://cdn/x.png"}};
    const PathMap hashes{{"docs/img/x.png", "h1"}};
    const LinkCase cases[] = {
        {"`[not](a-link.md)` and [yes](b.md)", "`[not](a-link.md)` and [yes](./b.md)"},
        {"``![i](../img/x.png)`` ![i](../img/x.png)",
         "``![i](../img/x.png)`` ![i](https://cdn/x.png?v=h1)"},
        {"```md\n[a](a.md)\n![i](../img/x.png)\n```\n[b](b.md)\n",
         "```md\n[a](a.md)\n![i](../img/x.png)\n```\n[b](./b.md)\n"},
        {"~~~\r\n[a](a.md)\r\n~~~\r\n[b](b.md)", "~~~\r\n[a](a.md)\r\n~~~\r\n[b](./b.md)"},
        {"Text.\n\n    [a](a.md)\n\t![i](../img/x.png)\n\n[b](b.md)\n",
         "Text.\n\n    [a](a.md)\n\t![i](../img/x.png)\n\n[b](./b.md)\n"},
        {"<!-- [a](a.md) -->[b](b.md)", "<!-- [a](a.md) -->[b](./b.md)"},
        // A link does not reach into code: its text would end inside it.
        {"[a `](x.md)` b](y.md)", "[a `](x.md)` b](y.md)"},
        // Backticks that open no span, and spaces that indent no block, are
        // prose: the links there are rewritten.
        {"a ` b [c](c.md)", "a ` b [c](./c.md)"},
        {"- item\n\n    [c](c.md)\n", "- item\n\n    [c](./c.md)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            transformMarkdownLinks(c.in, urls, hashes, "docs/guide/p.md", "demo", "README.md"),
            c.out)
            << c.in;
    EXPECT_EQ(transformImageLinks("`![i](../img/x.png)`", urls, hashes, "docs/guide/p.md"),
              "`![i](../img/x.png)`");
}

TEST(TransformImageLinks, ResolvesTargetsAgainstThePage) {
    const PathMap urls{{"docs/img/logo.png", "https://s/logo.png"},
                       {"docs/img/q.png", "https://s/q.png?sig=1"},
                       {"docs/img/nohash.png", "https://s/nohash.png"}};
    const PathMap hashes{{"docs/img/logo.png", "0123456789abcdef0123456789abcdef"},
                         {"docs/img/q.png", "ffff"}};
    const LinkCase cases[] = {
        {"![Logo](../img/logo.png)",
         "![Logo](https://s/logo.png?v=0123456789abcdef0123456789abcdef)"},
        {"![Logo](/docs/img/logo.png)",
         "![Logo](https://s/logo.png?v=0123456789abcdef0123456789abcdef)"},
        {"![Q](../img/q.png)", "![Q](https://s/q.png?sig=1&v=ffff)"},
        {"![N](../img/nohash.png)", "![N](https://s/nohash.png)"},
        // No "/" at all, not in the map, or already a storage URL: unchanged.
        {"![Logo](logo.png)", "![Logo](logo.png)"},
        {"![Pic](./pic.png)", "![Pic](./pic.png)"},
        {"![S](https://s/logo.png?v=1)", "![S](https://s/logo.png?v=1)"},
        // A bare target runs on to the next "/", swallowing the following
        // image link, so neither is rewritten.
        {"![a](x) ![b](../img/logo.png)", "![a](x) ![b](../img/logo.png)"},
        // The alt text is as short as possible.
        {"![a](../img/logo.png) b](c)",
         "![a](https://s/logo.png?v=0123456789abcdef0123456789abcdef) b](c)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transformImageLinks(c.in, urls, hashes, "docs/guide/setup.md"), c.out) << c.in;
}

TEST(TransformImageLinks, SecondPassLeavesRewrittenLinksAlone) {
    const PathMap urls{{"docs/img/logo.png", "https://s/logo.png"}};
    const PathMap hashes{{"docs/img/logo.png", "h"}};
    const std::string once =
        transformImageLinks("![L](../img/logo.png)", urls, hashes, "docs/g/p.md");
    EXPECT_EQ(once, "![L](https://s/logo.png?v=h)");
    EXPECT_EQ(transformImageLinks(once, urls, hashes, "docs/g/p.md"), once);
}

TEST(AddCacheBusting, AppendsTheValueAsAParameter) {
    EXPECT_EQ(addCacheBusting("https://s/a.png", "h"), "https://s/a.png?v=h");
    EXPECT_EQ(addCacheBusting("https://s/a.png?x=1", "h"), "https://s/a.png?x=1&v=h");
    EXPECT_EQ(addCacheBusting("https://s/a.png", ""), "https://s/a.png");
}

TEST(ResolveLinkTarget, FollowsTheFourRules) {
    EXPECT_EQ(resolveLinkTarget("docs/g/p.md", "/docs//x.md"), "docs//x.md");
    EXPECT_EQ(resolveLinkTarget("docs/g/p.md", "./a/../b.md"), "docs/g/b.md");
    EXPECT_EQ(resolveLinkTarget("docs/g/p.md", "../../../up.md"), "../up.md");
    EXPECT_EQ(resolveLinkTarget("docs\\g\\p.md", "sub\\x.md"), "docs/g/sub/x.md");
}

// The per-page resolution takes a short way for clean targets; it must land
// where the general rule does, and what it calls clean must be clean, split
// at its last slash as dirOf and baseOf split it, and related to the page's
// folder as relativePath relates it.
TEST(LinkBase, ResolvesAsTheGeneralRuleDoes) {
    const char* pages[] = {"p.md",       "docs/p.md",     "docs/g/p.md", "/abs/p.md",
                           "../up/p.md", "docs\\g\\p.md", "/p.md",       "a b/c.md"};
    const char* targets[] = {
        "x.md",     "a/b.md",       "./x.md",     "../x.md",   "../../x.md", "./a/../b.md",
        "a//b.md",  "a/./b.md",     "a/",         ".",         "..",         "",
        "/root.md", "sub\\x.md",    "../a\\b.md", "./",        "../",        "a/../../c.md",
        "...",      ".hidden/x.md", "a..b/c.md",  "./../x.md", "../../../x", "x/.."};
    for (const char* page : pages) {
        const LinkBase base(page);
        EXPECT_EQ(base.folder(), dirOf(page, true)) << page;
        for (const char* target : targets) {
            const ResolvedLink resolved = base.resolve(target);
            EXPECT_EQ(resolved.path, resolveLinkTarget(page, target)) << page << " " << target;
            if (!resolved.clean) continue;
            const std::string& path = resolved.path;
            EXPECT_EQ(cleanPath(path, true), path) << page << " " << target;
            const std::size_t slash = path.rfind('/');
            EXPECT_EQ(dirOf(path, true), slash == std::string::npos ? "." : path.substr(0, slash))
                << path;
            EXPECT_EQ(baseOf(path, true), path.substr(slash + 1)) << path;
            EXPECT_EQ(relativeOfCleanPaths(base.folder(), dirOf(path, true)),
                      relativePath(base.folder(), dirOf(path, true), true))
                << page << " " << target;
        }
    }
}

TEST(TransformMarkdownLinks, LargeInputsNeitherRecurseNorStall) {
    // One link target spanning megabytes, and megabytes of unclosed openings.
    std::string huge = "[x](" + std::string(4 << 20, 'a') + ".md)";
    EXPECT_EQ(transformMarkdownLinks(huge, {}, {}, "p.md", "demo", "README.md"),
              "[x](./" + std::string(4 << 20, 'a') + ".md)");
    std::string openings;
    for (int i = 0; i < 500000; ++i) openings += "![[(";
    EXPECT_EQ(transformMarkdownLinks(openings, {}, {}, "p.md", "demo", "README.md"), openings);
}

// A site whose documentation folder is nested: assets are stored under the
// folder's own name ("docs/..."), pages under their project paths.
LinkSite nestedSite(markdown::SiteRoot root = markdown::SiteRoot::Project) {
    LinkSite site = LinkSite::forFolder("/p", "site/docs", root);
    for (const char* page :
         {"README.md", "site/docs/guide/setup.md", "site/docs/guide/install.md",
          "site/docs/guide/my page.md", "site/docs/ref/index.md", "site/docs/notes/README.md"})
        site.addPage(page);
    return site;
}

const PathMap kNestedUrls{{"docs/img/a.png", "https://s/a.png"},
                          {"docs/guide/logo.png", "https://s/logo.png?k=1"}};
const PathMap kNestedHashes{{"docs/img/a.png", "h"}, {"docs/guide/logo.png", "g"}};

std::string rewriteOnSite(std::string text, const LinkSite& site,
                          std::string_view page = "site/docs/guide/setup.md") {
    rewriteMarkdownLinks(text, kNestedUrls, kNestedHashes, page, "demo", "README.md", site);
    return text;
}

TEST(LinkSite, NamesAssetsAsTheAssetScanStoresThem) {
    const LinkSite nested = LinkSite::forFolder("/p", "site/docs", markdown::SiteRoot::Project);
    EXPECT_EQ(nested.assetPath("site/docs/img/a.png"), "docs/img/a.png");
    EXPECT_EQ(nested.assetPath("docs/img/a.png"), "");
    EXPECT_EQ(nested.assetPath("site/docsx/a.png"), "");
    const LinkSite top = LinkSite::forFolder("/p", "./docs/", markdown::SiteRoot::Project);
    EXPECT_EQ(top.docsFolder, "docs");
    EXPECT_EQ(top.assetPath("docs/img/a.png"), "docs/img/a.png");
    const LinkSite project = LinkSite::forFolder("/w/proj", ".", markdown::SiteRoot::Project);
    EXPECT_EQ(project.assetPath("img/a.png"), "proj/img/a.png");
}

TEST(RewriteMarkdownLinksOnSite, ReachesEveryLinkFormThatLeadsToAPageOrAnAsset) {
    const LinkSite site = nestedSite();
    const LinkCase cases[] = {
        // The patterns' own forms, now finding assets of a nested folder.
        {"![a](../img/a.png)", "![a](https://s/a.png?v=h)"},
        {"[i](install.md)", "[i](./install.md)"},
        // An image beside its page, a fragment, a title, angle brackets,
        // escapes, and a query that stays on a page link.
        {"![l](logo.png)", "![l](https://s/logo.png?k=1&v=g)"},
        {"![l](./logo.png#part \"Logo\")", "![l](https://s/logo.png?k=1&v=g#part \"Logo\")"},
        {"[i](install.md#run \"Run\")", "[i](./install.md#run \"Run\")"},
        {"[i](../guide/install.md?x=1#run)", "[i](./install.md?x=1#run)"},
        {"[m](<my page.md>)", "[m](<./my page.md>)"},
        {"[m](my%20page.md#top)", "[m](./my%20page.md#top)"},
        // Reference links rewrite their definition, once for all its users.
        {"[t][r], [again][r] and ![x][i]\n\n[r]: install.md#run\n[i]: ../img/a.png 'A'\n",
         "[t][r], [again][r] and ![x][i]\n\n[r]: ./install.md#run\n[i]: https://s/a.png?v=h 'A'\n"},
        // Raw HTML, an attribute value escaped as HTML.
        {"<img src=\"../img/a.png\" alt=\"x\"> <a href='install.md#x'>i</a>",
         "<img src=\"https://s/a.png?v=h\" alt=\"x\"> <a href='./install.md#x'>i</a>"},
        {"<p><img src=\"logo.png\"></p>", "<p><img src=\"https://s/logo.png?k=1&amp;v=g\"></p>"},
        {"<a href=\"install.md?a=1&amp;b=2#x\">i</a>",
         "<a href=\"./install.md?a=1&amp;b=2#x\">i</a>"},
        // A plain link to a stored file leads to its storage too.
        {"[file](../img/a.png#p)", "[file](https://s/a.png?v=h#p)"},
        // A folder that holds an index page or a README leads to it.
        {"[Ref](../ref/) and [N](../notes)", "[Ref](../ref/index.md) and [N](../notes/README.md)"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewriteOnSite(c.in, site), c.out) << c.in;
}

TEST(RewriteMarkdownLinksOnSite, LeavesWhatLeadsNowhereOnThePlatformAsWritten) {
    const LinkSite site = nestedSite();
    const char* cases[] = {
        "[x](missing.md#a)",
        "![x](missing.png)",
        "[x](https://example.com/a.md#b)",
        "[folder](../img/)",  // no index page
        "[up](../../../../out.md#a)",
        "[same](#part)",
        "`[x](install.md#a)` and `![l](logo.png)`",
        "```\n<img src=\"logo.png\">\n[r]: install.md#a\n```\n",
        "<!-- [x](install.md#a) -->",
    };
    for (const char* text : cases) EXPECT_EQ(rewriteOnSite(text, site), text) << text;
}

TEST(RewriteMarkdownLinksOnSite, SiteRootLinksFollowTheConfiguredRoot) {
    const LinkCase project[] = {
        {"![r](/img/a.png) [s](/guide/install.md)",
         "![r](/img/a.png) [s](../../../guide/install.md)"},
        {"![r](/site/docs/img/a.png)", "![r](https://s/a.png?v=h)"},
    };
    for (const auto& c : project) EXPECT_EQ(rewriteOnSite(c.in, nestedSite()), c.out) << c.in;
    const LinkCase documentation[] = {
        {"![r](/img/a.png) [s](/guide/install.md)", "![r](https://s/a.png?v=h) [s](./install.md)"},
        {"<img src=\"/guide/logo.png\"> [s](/guide/install.md#x)",
         "<img src=\"https://s/logo.png?k=1&amp;v=g\"> [s](./install.md#x)"},
    };
    const LinkSite site = nestedSite(markdown::SiteRoot::Documentation);
    for (const auto& c : documentation) EXPECT_EQ(rewriteOnSite(c.in, site), c.out) << c.in;
}

TEST(RewriteMarkdownLinksOnSite, FollowsTheReadmeRules) {
    const LinkCase cases[] = {
        {"[g](site/docs/guide/install.md#x)", "[g](demo/pages/site/docs/guide/install.md#x)"},
        {"[r](./site/docs/ref/)", "[r](demo/pages/site/docs/ref/index.md)"},
        {"[self](README.md#top \"Top\")", "[self](../..#top \"Top\")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewriteOnSite(c.in, nestedSite(), "README.md"), c.out) << c.in;
}

// Whatever the two patterns match outside code keeps the bytes the plain
// rewrite gives it, however odd the match, when the site knows the same
// assets: the page model only adds the links the patterns miss.
TEST(RewriteMarkdownLinksOnSite, KeepsThePatternsRewritesByteForByte) {
    LinkSite site = LinkSite::forFolder("/p", "docs", markdown::SiteRoot::Project);
    site.addPage("docs/guide/next.md");
    const PathMap urls{{"docs/img/x.png", "https://cdn/x.png"}};
    const PathMap hashes{{"docs/img/x.png", "h1"}};
    const char* cases[] = {
        "[a](a.md) [b](../b.md) [c](/docs/c.md) [R](../../README.md) [W](https://x/a.md)",
        "![i](../img/x.png) ![i](/docs/img/x.png) ![n](../img/none.png)",
        "[a [b](c.md) and ![x](a/b.md) and [s](two words.md) and \\[e](e.md)",
        "![a](../img/x.png) b](c) [see [x](a.md)](next.md)",
        "[x](y.md)\n```\n[a](a.md)\n```\n[b](../b.md)\r\n`[c](c.md)` ![i](../img/x.png)",
        "\xEF\xBB\xBF# T\r\n[a](a.md) and \xFF\xFE [b](../b.md)\r\n",
        "---\ntitle: [a](a.md)\n---\n[b](b.md)\n",
    };
    for (const char* text : cases) {
        std::string onSite = text;
        rewriteMarkdownLinks(onSite, urls, hashes, "docs/guide/p.md", "demo", "README.md", site);
        EXPECT_EQ(onSite, transformMarkdownLinks(text, urls, hashes, "docs/guide/p.md", "demo",
                                                 "README.md"))
            << text;
    }
}

}  // namespace
}  // namespace velto::publish
