// The documentation check on small projects: each case one thing a publish
// and the reader view would break (or must keep working), and the finding
// the check gives for it, with its kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "check/check.hpp"
#include "support/temp_dir.hpp"

namespace velto::check {
namespace {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

// The findings of the documentation alone (velto.yaml's own are left out).
Lines checkFiles(const std::string& config, const Files& files) {
    // Each call fills a folder of its own, so the rows of a table cannot see each other's files.
    test::TempDir dir;
    dir.write("velto.yaml", "service: A\nslug: a\nconfig:\n  docsFolder: docs\n" + config);
    for (const auto& [path, text] : files) dir.write(path, text);
    auto report = checkProject(dir.path());
    // A check that cannot run at all comes back as one line, so the comparison in the test prints
    // its error text as a mismatch.
    if (!report) return {"failed: " + report.error().text()};
    // The lines keep the order of the report, so an expected list pins the order of the findings
    // as well as their text.
    Lines out;
    for (const Finding& f : report->findings) out.push_back(findingLine(f));
    return out;
}

TEST(CheckDocs, LinksResolveAsThePublishAndTheReaderResolveThem) {
    // Several rows are counterparts. With siteRoot: documentation, "/en/img/a.png" is found at
    // docs/en/img/a.png; by default a leading '/' starts at the project folder, so "/docs/b.md" is
    // found and "/b.md" is not. Likewise a .zip and an .mdx file are errors until
    // uploadLinkedFiles and pageExtensions are set.
    const struct {
        const char* name;
        std::string config;
        Files files;
        // Positions count from 1 and point at the '[' of a link or the '!' of an image. In
        // "[b](/docs/b.md) [gone](/gone.md)" the first link fills columns 1 to 15 and a blank is
        // column 16, so the second is reported at 1:17. An empty list means that every target was
        // found and would be published.
        Lines findings;
    } cases[] = {
        {"images of a nested documentation folder, by page and by site root",
         "  siteRoot: documentation\n",
         {{"docs/en/a.md", "![a](img/a.png) ![b](/en/img/a.png) <img src=\"img/a.png\">\n"},
          {"docs/en/img/a.png", "png"}},
         {}},
        {"site-root links read from the project folder by default",
         "",
         {{"docs/a.md", "[b](/docs/b.md) [gone](/gone.md)\n"}, {"docs/b.md", "# B\n"}},
         {"docs/a.md:1:17: error: link target '/gone.md' does not exist (a leading '/' starts "
          "from the project folder) [site-root]"}},
        {"most site-root links only resolve from the documentation folder",
         "",
         {{"docs/a.md", "[b](/b.md) [c](/c.md)\n"}, {"docs/b.md", "# B\n"}, {"docs/c.md", "# C\n"}},
         {"docs/a.md:1:1: error: link target '/b.md' does not exist (a leading '/' starts from "
          "the project folder) [site-root]",
          "docs/a.md:1:12: error: link target '/c.md' does not exist (a leading '/' starts from "
          "the project folder) [site-root]",
          "velto.yaml:1:1: warning: 2 of 2 targets starting with '/' resolve only from the "
          "documentation folder; config.siteRoot: documentation reads them so [site-root]"}},
        {"folder links: an index page, a README with its anchors, none",
         "",
         {{"docs/a.md", "[g](guide/) [r](ref#nope) [e](empty/)\n"},
          {"docs/guide/index.md", "# Guide\n"},
          {"docs/ref/README.md", "# Ref\n"},
          {"docs/empty/x.png", "png"}},
         {"docs/a.md:1:13: error: no heading in docs/ref/README.md has the anchor '#nope' "
          "[broken-anchor]",
          "docs/a.md:1:27: error: link target 'empty/' is a folder without index.md or "
          "README.md, so the reader has no page for it [folder-link]"}},
        {"files a publish does not upload, and the key that would",
         "",
         {{"docs/a.md", "[z](files/b.zip) [l](../LICENSE) [m](c.mdx)\n"},
          {"docs/files/b.zip", "zip"},
          {"LICENSE", "MIT"},
          {"docs/c.mdx", "# C\n"}},
         {"docs/a.md:1:1: error: link target 'files/b.zip' is a file a publish does not upload "
          "('docs/files/b.zip'); config.uploadLinkedFiles: true would upload it "
          "[unpublished-file]",
          "docs/a.md:1:18: error: link target '../LICENSE' is a file a publish does not upload "
          "('LICENSE'), and it lies outside the documentation folder 'docs', where nothing is "
          "uploaded [unpublished-file]",
          "docs/a.md:1:34: error: link target 'c.mdx' is a file a publish does not upload "
          "('docs/c.mdx'); config.pageExtensions: ['.mdx'] would publish it as a page "
          "[unpublished-file]"}},
        {"the two keys publish those files",
         "  uploadLinkedFiles: true\n  pageExtensions: [.mdx]\n",
         {{"docs/a.md", "[z](files/b.zip) [m](c.mdx#c)\n"},
          {"docs/files/b.zip", "zip"},
          {"docs/c.mdx", "# C\n"}},
         {}},
        {"letter case by the folder listing, and a missing .md",
         "",
         {{"docs/a.md", "[g](Guide/Setup.md#s) [s](setup) ![i](IMG.PNG)\n"},
          {"docs/guide/setup.md", "# S\n"},
          {"docs/setup.md", "# Setup\n"},
          {"docs/img.png", "png"}},
         {"docs/a.md:1:1: error: link target 'Guide/Setup.md#s' does not exist; did you mean "
          "'guide/setup.md#s' (the name differs in letter case)? [case-mismatch]",
          "docs/a.md:1:23: error: link target 'setup' does not exist; did you mean "
          "'setup.md'? [broken-link]",
          "docs/a.md:1:34: error: image 'IMG.PNG' does not exist; did you mean 'img.png' (the "
          "name differs in letter case)? [case-mismatch]"}},
        {"raw HTML links are checked like Markdown ones",
         "",
         {{"docs/a.md", "<a href=\"gone.md\">x</a>\n\n<img src=\"none.png\">\n"}},
         {"docs/a.md:1:1: error: link target 'gone.md' does not exist [broken-link]",
          "docs/a.md:3:1: error: image 'none.png' does not exist [broken-image]"}},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(checkFiles(c.config, c.files), c.findings) << c.name;
}

TEST(CheckDocs, WhatTheReaderDropsOrShowsAsText) {
    // An id counts as an anchor on <a> and <h2> but not on <div>, so of three links only the one
    // to "#dropped" fails. Removed elements are named in lower case and reported at their first
    // use: the second <Tabs> is silent, as are the one in a code span and the <nav> in indented
    // code, while the <String> of "Vec<String>" outside code counts as an element.
    const struct {
        const char* name;
        std::string page;
        Lines findings;
    } cases[] = {
        {"anchors: ids the reader keeps and one it drops",
         "<a id=\"kept\"></a>\n<h2 id=\"head\">H</h2>\n<div id=\"dropped\">d</div>\n\n"
         "[a](#kept) [b](#head) [c](#dropped)\n",
         {"docs/a.md:5:23: error: no heading on this page has the anchor '#dropped' "
          "[broken-anchor]"}},
        {"elements the reader removes, once per page; code and kept ones are left",
         "<Tabs>\n<Tabs>\n<div>kept</div>\n\n`<Tabs>` text <script>x</script> "
         "Vec<String>\n\n    <nav>\n",
         {"docs/a.md:1:1: warning: the reader removes the HTML element <tabs>, keeping its "
          "text [raw-html]",
          "docs/a.md:5:15: warning: the reader removes the HTML element <script> and "
          "everything inside it [raw-html]",
          "docs/a.md:5:37: warning: the reader removes the HTML element <string>, keeping its "
          "text [raw-html]"}},
        {"front matter that is not YAML",
         "---\ntitle: [a\n---\n# A\n",
         {"docs/a.md:3:1: error: front matter is not YAML (did not find expected ',' or ']' "
          "(while parsing a flow sequence at line 2, column 8)): the reader shows it as "
          "written and uses none of it [front-matter]"}},
        {"front matter that is YAML holds no links",
         "---\ntitle: A\nsee: \"[x](gone.md)\"\n---\n",
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkFiles("", {{"docs/a.md", c.page}}), c.findings) << c.name;
}

TEST(CheckDocs, NamesThePublishRefusesAreErrors) {
    // Five folders of 250 characters keep each single name under the 255 bytes that common file
    // systems allow, while the path as a whole passes 1024: 4 + 5 * 251 + 6 = 1265 bytes.
    std::string deep = "docs";
    for (int i = 0; i < 5; ++i) deep += "/" + std::string(250, 'n');
    const std::string longPath = deep + "/x.png";
    // The limit applies to the whole path, and the image is reported although no page links to it.
    // The finding stands at 1:1, since a file's name has no place in its text.
    EXPECT_EQ(checkFiles("", {{longPath, "png"}, {"docs/ok.md", "# Ok\n"}}),
              (Lines{longPath + ":1:1: error: name is longer than 1024 bytes (" + longPath +
                     "): a publish refuses it, which fails the whole run [file-name]"}));
}

TEST(CheckDocs, NamesWithControlCharactersAreErrors) {
    // Windows refuses such a name when it is made, so there is nothing to
    // find there: only a listing that gives the name back shows it.
    {
        test::TempDir probe;
        probe.write("tab\there", "");
        bool held = false;
        // The listing is searched instead of relying on the write, because the check can only
        // report a name that the system gives back with its tab intact.
        for (const auto& entry : std::filesystem::directory_iterator(probe.path()))
            held = held || entry.path().filename() == "tab\there";
        // GTEST_SKIP returns from the test, so the expectation below does not run and the test
        // shows as skipped, not as passed.
        if (!held) GTEST_SKIP() << "this system cannot hold a tab in a file name";
    }
    // The tab is printed in two ways, as '?' in the path at the front and as a backslash and 't'
    // in the message, so the line itself holds no control character.
    EXPECT_EQ(checkFiles("", {{"docs/tab\there.md", "# T\n"}, {"docs/ok.md", "# Ok\n"}}),
              (Lines{"docs/tab?here.md:1:1: error: name holds a control character "
                     "(docs/tab\\there.md): a publish refuses it, which fails the whole run "
                     "[file-name]"}));
}

// The project's own rules: what velto.yaml's check block and
// config.exclude make of the same small tree.
TEST(CheckDocs, TheProjectsRulesInVeltoYaml) {
    // This tree gives six findings when no rule is set: three links and one element in a.md, and
    // two empty files. The links start at columns 1, 23 and 36 of the first line, so changing one
    // target's length shifts the positions expected after it.
    const Files files = {
        {"docs/a.md", "[x](/dotnet/api/x.md) [y](gone.md) [z](gen/z.md)\n\n<Tabs>\n"},
        {"docs/includes/part.md", ""},
        {"docs/includes/logo.png", ""},
    };
    // The default findings, one constant each, so that a row can list those its rules leave in
    // place. They appear by path and then by position: a.md first, then logo.png before part.md,
    // and velto.yaml at the end.
    const std::string untouched =
        "docs/a.md:1:1: error: link target '/dotnet/api/x.md' does not exist (a leading '/' "
        "starts from the project folder) [site-root]";
    const std::string gone =
        "docs/a.md:1:23: error: link target 'gone.md' does not exist [broken-link]";
    const std::string gen =
        "docs/a.md:1:36: error: link target 'gen/z.md' does not exist [broken-link]";
    const std::string html =
        "docs/a.md:3:1: warning: the reader removes the HTML element <tabs>, keeping its text "
        "[raw-html]";
    const std::string emptyPage =
        "docs/includes/part.md:1:1: error: empty file: a publish refuses to upload it, which "
        "fails the whole run [empty-file]";
    const std::string emptyAsset =
        "docs/includes/logo.png:1:1: error: empty file: a publish refuses to upload it, which "
        "fails the whole run [empty-file]";
    const struct {
        const char* name;
        std::string config;
        // A severity set under rules applies to every finding of its kind, so both broken links
        // turn into warnings, and off removes the kind. A misspelt kind changes nothing else: all
        // six findings stay, and the key itself is reported as an error.
        Lines findings;
    } cases[] = {
        {"no rules", "", {untouched, gone, gen, html, emptyAsset, emptyPage}},
        {"exclude: neither pages nor assets",
         "  exclude: [includes]\n",
         {untouched, gone, gen, html}},
        {"site-root links ignored",
         "check:\n  siteRoot: ignore\n",
         {gone, gen, html, emptyAsset, emptyPage}},
        {"ignore: targets as written or resolved, and files",
         "check:\n  ignore: [/dotnet/**, docs/gen/**, docs/includes/*.png]\n",
         {gone, html, emptyPage}},
        {"rules: severities and off",
         "check:\n  rules:\n    broken-link: warning\n    raw-html: error\n    "
         "empty-file: off\n    site-root: off\n",
         {"docs/a.md:1:23: warning: link target 'gone.md' does not exist [broken-link]",
          "docs/a.md:1:36: warning: link target 'gen/z.md' does not exist [broken-link]",
          "docs/a.md:3:1: error: the reader removes the HTML element <tabs>, keeping its text "
          "[raw-html]"}},
        {"a rule for a kind that does not exist",
         "check:\n  rules:\n    broken-links: off\n",
         {untouched, gone, gen, html, emptyAsset, emptyPage,
          "velto.yaml:7:5: error: unknown key 'broken-links' in check.rules; did you mean "
          "'broken-link'? [project-file]"}},
    };
    for (const auto& c : cases) EXPECT_EQ(checkFiles(c.config, files), c.findings) << c.name;
}

}  // namespace
}  // namespace velto::check
