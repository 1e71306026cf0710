// The reader view: published pages as HTML for people, over HTTP.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

#include "platform/reader/links.hpp"
#include "platform_client.hpp"
#include "support/html_text.hpp"
#include "support/platform_launcher.hpp"
#include "support/temp_dir.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Publishes Markdown, raw HTML and OpenAPI text through the platform's API, then fetches the
// reader's pages without a token and compares pieces of their HTML. Each fixture test has its own
// launcher, client and service with the slug payments; files are uploaded first, then the page
// list is sent, then addresses under /docs/payments/ are read. Two link tests call the resolver
// directly, without a server. This constant is the policy header expected of reader answers, which
// the preview test extends with its script's hash and a connect-src.
constexpr const char* kPolicy =
    "default-src 'none'; style-src 'self'; img-src 'self' https: data:; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// One page to publish. The path is both the upload path and the key in the page list; the title is
// the one the list records, which front matter or a summary can replace in the navigation.
struct StoredPage {
    std::string path;
    std::string title;
    std::string text;
};

// Every value of `attribute="..."` in the text, in order.
std::vector<std::string> attributes(const std::string& html, const std::string& attribute) {
    // The name is matched as plain text, so it also matches the tail of a longer attribute name. A
    // value without a closing quote runs to the end of the text.
    std::vector<std::string> out;
    const std::string open = attribute + "=\"";
    for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
        at += open.size();
        out.push_back(html.substr(at, html.find('"', at) - at));
    }
    return out;
}

// The link texts of the sidebar, in order.
std::vector<std::string> sidebarTitles(const std::string& html) {
    std::vector<std::string> out;
    // Cutting out the sidebar first keeps links in the article and the pager from being counted. A
    // section shown as a plain span has no link and so does not appear in the result.
    const std::string nav = Between(html, "<nav class=\"sidebar\"", "</nav>");
    for (auto at = nav.find("<a "); at != std::string::npos; at = nav.find("<a ", at)) {
        // Steps past the end of the tag, so its attributes stay out of the text. What is returned
        // is still HTML, with its entities as written.
        at = nav.find('>', at) + 1;
        out.push_back(nav.substr(at, nav.find("</a>", at) - at));
    }
    return out;
}

// Checks the form of the bytes: a lead byte sets the length, and the rest of the sequence must be
// continuation bytes. The code point that a sequence encodes is not looked at.
bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // 0xC3 shifted right by 5 is 6, so two bytes; 0xEF shifted by 4 is 14, so three. A stray
        // continuation byte or 0xFF matches no row and gives 0.
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        // The second half catches a sequence cut off by the end of the text, before the loop below
        // would read past it.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

class ReaderTest : public ::testing::Test {
protected:
    // The flags go to the server's start, which happens while the members are built; a derived
    // fixture therefore has to pass them here and cannot add them later.
    explicit ReaderTest(std::vector<std::string> flags = {}) : platform(std::move(flags)) {}

    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    // The slug makes the service's address /docs/payments/, and the client's helper names it
    // "Service payments", the name the page titles end with.
    std::string id = api.createService("payments", "org-1");

    // Store the files and send the page list with the pages in this order;
    // the page at `readme` is the README.
    void publish(const std::vector<StoredPage>& pages, const std::string& readme = "README.md") {
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after a failed publish still run and may fail as well.
        json list = json::array();
        for (const auto& page : pages) {
            // Uploaded before the list is built, because each entry repeats the storage address
            // and hash that the upload answered.
            auto stored = api.upload(id, page.path, page.text);
            ASSERT_EQ(stored.status, 200) << stored.raw;
            // The README gets order -1 and all others 0, so the list alone does not rank the other
            // pages by number.
            list.push_back({{"filePath", page.path},
                            {"title", page.title},
                            {"order", page.path == readme ? -1 : 0},
                            {"storageUrl", stored.body["file"]["storageUrl"]},
                            {"hash", stored.body["file"]["hash"]}});
        }
        // The list replaces the previous one as a whole: pages left out of a later publish are no
        // longer part of the service, which the search test relies on.
        auto sent = api.post("/api/services/" + id + "/pages",
                             {{"config", {{"readmePath", readme}}}, {"pages", list}});
        ASSERT_EQ(sent.status, 200) << sent.raw;
    }

    // Stores the file, then attaches it by the address and hash from the answer. A second call
    // replaces the specification shown, so one test can try several in turn.
    void attachSpec(const std::string& path, const std::string& text) {
        auto stored = api.upload(id, path, text);
        ASSERT_EQ(stored.status, 200) << stored.raw;
        auto attached = api.post("/api/services/" + id + "/apiSpec",
                                 {{"filePath", path},
                                  {"storageUrl", stored.body["file"]["storageUrl"]},
                                  {"hash", stored.body["file"]["hash"]},
                                  {"size", text.size()}});
        ASSERT_EQ(attached.status, 200) << attached.raw;
    }

    // A reader page, asked for without a token, as a browser would.
    httplib::Result get(const std::string& path) { return platform.client().Get(path); }

    // Site-relative address of a stored file. With an empty path it gives the service's storage
    // base, slash included.
    std::string storage(const std::string& path) { return "/storage/" + id + "/" + path; }
};

TEST_F(ReaderTest, HomeListsEveryOrganizationsServicesAndTheirLastPublish) {
    publish({{"README.md", "Payments", "# Payments\n"}});
    PlatformClient other{platform, platform.otherToken()};
    // Made with the other organization's token and never published. The slug goes into the name as
    // well, so the markup reaches the home page's table.
    other.createService("<b>ledger</b>", "org-2");

    auto res = get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string rows = Between(res->body, "<tbody>", "</tbody>");
    EXPECT_NE(rows.find("<a href=\"/docs/payments/\">Service payments</a>"), std::string::npos)
        << rows;
    EXPECT_NE(rows.find("Test Org"), std::string::npos);
    // The service of the other organization, never published, its name escaped.
    EXPECT_NE(rows.find("Service &lt;b&gt;ledger&lt;/b&gt;"), std::string::npos) << rows;
    EXPECT_NE(rows.find("not yet"), std::string::npos);
    // Together with the escaped name above, this shows that the markup appears as text and nowhere
    // in the rows as a tag.
    EXPECT_EQ(rows.find("<b>"), std::string::npos);
    // The published one shows when (RFC 3339 in UTC).
    EXPECT_NE(Between(rows, "Test Org</td><td>", "</td>").find("Z"), std::string::npos) << rows;
}

TEST_F(ReaderTest, PagesRenderInReadingOrderWithTheReadmeAsHome) {
    // The list order differs from the reading order expected below, so a sidebar that merely
    // repeated the list would fail.
    publish({{"docs/guide/usage.md", "Everyday use", "# Everyday use\n\n## Payments\n"},
             {"README.md", "Payments", "# Payments\n\nWelcome.\n"},
             {"docs/zeta.md", "Zeta", "# Zeta\n"},
             {"docs/guide/setup.md", "Setting up", "# Setting up\n"},
             {"docs/index.md", "Getting started",
              "# Getting started\n\n| a | b |\n|---|--:|\n| 1 | ~~2~~ |\n\n- [x] done\n\n"
              "See https://example.com now.\n"}});

    auto home = get("/docs/payments/");
    ASSERT_TRUE(home);
    ASSERT_EQ(home->status, 200);
    EXPECT_NE(home->body.find("<title>Payments · Service payments</title>"), std::string::npos);
    EXPECT_NE(home->body.find("<p>Welcome.</p>"), std::string::npos);
    // A folder's own pages (its index first) come before its sub-folders.
    const std::vector<std::string> order = {"Payments", "Getting started", "Zeta", "Setting up",
                                            "Everyday use"};
    // Inside the guide folder setup.md comes before usage.md: the files decide, since by title
    // "Everyday use" would come before "Setting up".
    EXPECT_EQ(sidebarTitles(home->body), order);
    EXPECT_NE(home->body.find("<span class=\"section\">Guide</span>"), std::string::npos);
    // The home page is first in the reading order, so it has a next link and no prev.
    EXPECT_EQ(attributes(home->body, "rel"), (std::vector<std::string>{"stylesheet", "next"}));

    auto page = get("/docs/payments/docs/guide/setup.md");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    const std::string& html = page->body;
    EXPECT_NE(html.find("<a href=\"/docs/payments/docs/guide/setup.md\" aria-current=\"page\">"
                        "Setting up</a>"),
              std::string::npos);
    // The pager crosses folders: the page before the first one in guide is the last page directly
    // under docs.
    EXPECT_NE(html.find("<a rel=\"prev\" href=\"/docs/payments/docs/zeta.md\">&larr; Zeta</a>"),
              std::string::npos);
    EXPECT_NE(html.find("<a rel=\"next\" href=\"/docs/payments/docs/guide/usage.md\">Everyday use "
                        "&rarr;</a>"),
              std::string::npos);
    EXPECT_NE(html.find("Source: <a href=\"" + storage("docs/guide/setup.md") + "\">"),
              std::string::npos);

    auto usage = get("/docs/payments/docs/guide/usage.md");
    ASSERT_TRUE(usage);
    // The heading's id comes from its text in lower case, which is what fragments such as
    // #payments in other pages' links point to.
    EXPECT_NE(usage->body.find("<h2 id=\"payments\">"), std::string::npos);
    EXPECT_EQ(usage->body.find("rel=\"next\""), std::string::npos);  // the last page

    // Tables, strikethrough, task lists and bare web addresses.
    auto gfm = get("/docs/payments/docs/index.md");
    ASSERT_TRUE(gfm);
    // The colon at the right end of the table's second delimiter cell is what right-aligns column
    // b.
    for (const char* part : {"<th align=\"right\">b</th>", "<del>2</del>",
                             "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> done",
                             "<a href=\"https://example.com\">https://example.com</a>"})
        EXPECT_NE(gfm->body.find(part), std::string::npos) << part;
}

TEST_F(ReaderTest, FrontMatterIsReadAndNeverShown) {
    struct Case {
        StoredPage page;
        std::string shows;  // in the article
        std::string hides;  // nowhere in the article
        // The title in the sidebar: the one from the front matter when that can be used and has
        // one, otherwise the title in the page list.
        std::string navTitle;
    };
    // The second case starts with a byte order mark, has CRLF line ends and closes with three
    // dots, and still counts as front matter. The third is a block with nothing but a comment: it
    // is hidden, yet sets no title, so the page keeps C.
    const Case cases[] = {
        {{"docs/a.md", "A", "---\ntitle: Setting up\nweight: 2\n---\n# Setup\n\nBody.\n"},
         "<h1 id=\"setup\">Setup</h1>",
         "weight",
         "Setting up"},
        {{"docs/b.md", "B",
          "\xEF\xBB\xBF---\r\ntitle: \"Quoted: title\"\r\ntags:\r\n  - x\r\n...\r\nBody b.\r\n"},
         "<p>Body b.</p>",
         "tags",
         "Quoted: title"},
        {{"docs/c.md", "C", "---\n# only a comment\n---\nBody c.\n"},
         "<p>Body c.</p>",
         "only a comment",
         "C"},
        // Not a mapping: a rule and a heading, as Markdown reads them.
        {{"docs/d.md", "D", "---\nJust a line\n---\nBody d.\n"},
         "<hr />\n<h2 id=\"just-a-line\">Just a line</h2>",
         "<pre>",
         "D"},
        // Not YAML: shown as written, away from the Markdown, and not used.
        {{"docs/e.md", "E", "---\ntitle: [unclosed\nweight: 1\n---\n# E\n"},
         "<pre><code>title: [unclosed\nweight: 1\n</code></pre>",
         "<h2",
         "E"},
    };
    std::vector<StoredPage> pages = {{"README.md", "Home", "# Home\n"}};
    for (const auto& c : cases) pages.push_back(c.page);
    // All cases are published together, so the page with broken YAML must not spoil the titles of
    // the others in the shared sidebar.
    publish(pages);

    auto home = get("/docs/payments/");
    ASSERT_TRUE(home);
    const auto titles = sidebarTitles(home->body);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.path);
        auto res = get("/docs/payments/" + c.page.path);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        // Only the article is searched, because a word that must be hidden there could occur
        // elsewhere on the page.
        const std::string article = Between(res->body, "<article", "</article>");
        EXPECT_NE(article.find(c.shows), std::string::npos) << article;
        EXPECT_EQ(article.find(c.hides), std::string::npos) << article;
        EXPECT_NE(std::ranges::find(titles, c.navTitle), titles.end()) << home->body;
    }
    auto broken = get("/docs/payments/docs/e.md");
    ASSERT_TRUE(broken);
    // The position counts from the top of the page, the opening dashes included: the third line is
    // "weight: 1" and its seventh character is the colon, where the unclosed list can no longer go
    // on.
    EXPECT_NE(broken->body.find("not valid YAML (line 3, column 7: did not find expected"),
              std::string::npos)
        << broken->body;
}

TEST_F(ReaderTest, HostileFrontMatterCostsBoundedWork) {
    // Ten anchors of ten aliases each: a billion strings once expanded.
    std::string laughs = "---\na0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    // Each list names the one before it ten times: a0 holds ten strings, a1 stands for 100 and a2
    // for 1,000, while the text itself grows by one short line a level.
    for (int i = 1; i < 10; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
        // Starts at 1 because the first alias was already written with the opening bracket.
        for (int k = 1; k < 10; ++k) laughs += ", " + prev;
        laughs += "]\n";
    }
    // The title comes after all the anchors, so seeing it in the sidebar proves that the block was
    // read to its end and not given up.
    laughs += "title: Laughs\n---\n# Laughs\n";
    // Builds a closed, valid block of at least the given size, so that size is the one thing that
    // can keep it from being used.
    auto block = [](std::size_t bytes) {
        std::string out = "---\ntitle: Block\n";
        for (int i = 0; out.size() < bytes; ++i) out += "key" + std::to_string(i) + ": value\n";
        return out + "---\n# Body\n";
    };
    // 300 levels of nesting, above the 256 that the expected message names.
    std::string deep =
        "---\ntitle: Deep\nx: " + std::string(300, '[') + std::string(300, ']') + "\n---\n# Deep\n";
    struct Case {
        StoredPage page;
        std::string shows;  // in the article
        std::string hides;  // nowhere in the article
        std::string navTitle;
    };
    // Four outcomes: the aliases are read and the title is used; 300 KiB is no longer front matter
    // and shows as ordinary text; 50 MiB gives a notice instead of the page; too deep a nesting
    // gives an error and falls back to the title from the list.
    const Case cases[] = {
        {{"docs/laughs.md", "L", laughs}, "<h1 id=\"laughs\">Laughs</h1>", "lol", "Laughs"},
        // Past the size a block may have: no front matter, the page as Markdown.
        {{"docs/long.md", "Long", block(300 << 10)}, "title: Block\nkey0: value", "<pre>", "Long"},
        {{"docs/huge.md", "Huge", block(std::size_t{50} << 20)},
         "larger than the reader view",
         "key0",
         "Huge"},
        {{"docs/deep.md", "Deep record", deep},
         "more than 256 levels of nesting",
         "<h2",
         "Deep record"},
    };
    std::vector<StoredPage> pages = {{"README.md", "Home", "# Home\n"}};
    for (const auto& c : cases) pages.push_back(c.page);
    publish(pages);

    auto home = get("/docs/payments/");
    ASSERT_TRUE(home);
    // The home page's sidebar needs the titles of all these pages, so it must still be served with
    // them in the service.
    ASSERT_EQ(home->status, 200);
    const auto titles = sidebarTitles(home->body);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.path);
        auto res = get("/docs/payments/" + c.page.path);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        const std::string article = Between(res->body, "<article", "</article>");
        // The output is cut to 2,000 bytes so that a failure does not print a page of hundreds of
        // kilobytes.
        EXPECT_NE(article.find(c.shows), std::string::npos) << article.substr(0, 2000);
        EXPECT_EQ(article.find(c.hides), std::string::npos) << article.substr(0, 2000);
        EXPECT_NE(std::ranges::find(titles, c.navTitle), titles.end()) << home->body;
    }
}

TEST_F(ReaderTest, FrontMatterOrdersTitlesAndHidesPagesInTheNavigation) {
    // Wraps the given YAML lines in a block followed by the same small body, so the pages differ
    // in their front matter alone. The YAML must end with a newline, or the closing dashes would
    // join its last line.
    auto fm = [](const std::string& yaml) { return "---\n" + yaml + "---\n# Page\n"; };
    // sidebar_position, nav_order, weight and order all act as the same sort number, and fractions
    // count. The pages marked hidden, draft or unlisted drop out of the sidebar, with "yes" read
    // as true, while hidden: false changes nothing.
    std::vector<StoredPage> pages = {
        {"README.md", "Payments", "# Payments\n"},
        {"docs/index.md", "Index", fm("title: Start\n")},
        {"docs/zeta.md", "Zeta", fm("sidebar_position: 1\ntitle: Zeta first\n")},
        {"docs/alpha.md", "Alpha", fm("nav_order: 2.5\n")},
        {"docs/mid.md", "Mid", fm("weight: 2\n")},
        {"docs/beta.md", "beta page", "# Beta\n"},
        {"docs/Apple.md", "Apple record", fm("title: apple\n")},
        {"docs/shown.md", "Shown", fm("hidden: false\n")},
        {"docs/hidden.md", "Hidden", fm("hidden: true\n")},
        {"docs/draft.md", "Draft", fm("draft: yes\n")},
        {"docs/unlisted.md", "Unlisted", fm("unlisted: true\n")},
        // A section's number is its index page's; without numbers a section
        // keeps the order of its files.
        {"docs/guide/index.md", "Guide intro", fm("order: 0\n")},
        {"docs/guide/b.md", "A title", "# B\n"},
        {"docs/guide/a.md", "B title", "# A\n"},
        {"docs/more/x.md", "X", "# X\n"},
    };
    publish(pages);
    struct Case {
        std::string page;
        std::vector<std::string> titles;
        std::string prev, next;  // the pager's, empty: none
    };
    // After the folder's index the numbers rise: Guide 0, Zeta 1, Mid 2, Alpha 2.5, with pages and
    // sections sorted together. Pages without a number follow in the order of their files, and the
    // unnumbered section with X comes last.
    const std::vector<std::string> first = {"Payments", "Start",      "Guide intro", "B title",
                                            "A title",  "Zeta first", "Mid",         "Alpha",
                                            "apple",    "beta page",  "Shown",       "X"};
    // With number 9 Zeta moves behind Alpha at 2.5 but stays ahead of the pages that have no
    // number, the first of which is apple.
    std::vector<std::string> later = first;
    later.erase(std::ranges::find(later, "Zeta first"));
    later.insert(std::ranges::find(later, "apple"), "Zeta last");
    const Case cases[] = {
        {"", first, "", "Start"},
        {"docs/guide/b.md", first, "B title", "Zeta first"},
        {"docs/hidden.md", first, "", ""},  // still served, out of the order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        auto res = get("/docs/payments/" + c.page);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        EXPECT_EQ(sidebarTitles(res->body), c.titles);
        const std::string pager = Between(res->body, "<nav class=\"pager\"", "</nav>");
        // One comparison covers both cases. With no title expected it looks for the rel attribute
        // and wants it absent; with a title it looks for the link's text and wants it present.
        EXPECT_EQ(pager.find(c.prev.empty() ? "rel=\"prev\"" : "&larr; " + c.prev + "</a>") ==
                      std::string::npos,
                  c.prev.empty())
            << pager;
        EXPECT_EQ(pager.find(c.next.empty() ? "rel=\"next\"" : ">" + c.next + " &rarr;</a>") ==
                      std::string::npos,
                  c.next.empty())
            << pager;
    }

    // What is kept of a page's front matter follows its content.
    pages[2].text = fm("sidebar_position: 9\ntitle: Zeta last\n");
    // The same paths are sent again with new text for one page, so a title or number remembered
    // from the first publish would show up here.
    publish(pages);
    auto again = get("/docs/payments/");
    ASSERT_TRUE(again);
    EXPECT_EQ(sidebarTitles(again->body), later);
}

TEST_F(ReaderTest, ASummaryGivesTheOrderAndTheTitles) {
    // Links in the summary are relative to its own folder, docs, and may carry ./ or a fragment.
    // The external link and the one without a target give no entry in the sidebar.
    publish({{"README.md", "Payments", "# Payments\n"},
             {"docs/SUMMARY.md", "Summary",
              "# Summary\n\n[Preface](preface.md)\n\n"
              "- [Getting going](start/setup.md)\n  - [Install it](./start/install.md#top)\n"
              "- [Usage](usage.md)\n- [Elsewhere](https://example.com)\n- [Draft]()\n\n"
              "# Reference\n\n- [All options](ref/options.md)\n"},
             {"docs/usage.md", "Usage record", "# Usage\n"},
             {"docs/start/install.md", "Install record", "# Install\n"},
             {"docs/start/setup.md", "Setup record", "# Setup\n"},
             {"docs/ref/options.md", "Options record", "# Options\n"},
             {"docs/preface.md", "Preface record", "# Preface\n"},
             {"docs/extra.md", "Extra", "# Extra\n"}});

    auto home = get("/docs/payments/");
    ASSERT_TRUE(home);
    // The pages it does not name follow; the summary itself is no page of it.
    EXPECT_EQ(sidebarTitles(home->body),
              (std::vector<std::string>{"Payments", "Preface", "Getting going", "Install it",
                                        "Usage", "All options", "Extra"}));
    // A heading in the middle of the summary becomes a section around the entries that follow it.
    EXPECT_NE(home->body.find("<summary><span class=\"section\">Reference</span></summary>"),
              std::string::npos);

    auto install = get("/docs/payments/docs/start/install.md");
    ASSERT_TRUE(install);
    ASSERT_EQ(install->status, 200);
    const std::string& html = install->body;
    // The summary's link text replaces the recorded title in the page's own title as well, not
    // just in the sidebar.
    EXPECT_NE(html.find("<title>Install it · Service payments</title>"), std::string::npos);
    // The indented list item makes Install a child of Getting going, so that parent is opened to
    // show the current page.
    EXPECT_NE(html.find("<li><details open><summary><a href=\"/docs/payments/docs/start/"
                        "setup.md\">Getting going</a></summary>"),
              std::string::npos)
        << html;
    // The pager follows the summary from top to bottom: the parent first, then its child, then the
    // parent's next sibling.
    EXPECT_NE(html.find("&larr; Getting going</a>"), std::string::npos);
    EXPECT_NE(html.find(">Usage &rarr;</a>"), std::string::npos);
}

TEST_F(ReaderTest, ALargeServiceListsOnlyTheSectionsOnTheWayToThePage) {
    std::vector<StoredPage> pages = {{"README.md", "Payments", "# Payments\n"}};
    // 300 pages in three folders, each titled with its folder and number so that the checks can
    // tell whose pages are listed.
    for (const char* folder : {"alpha", "beta", "gamma"})
        for (int i = 0; i < 100; ++i) {
            const std::string name = fmt::format("p{:03}", i);
            pages.push_back({fmt::format("docs/{}/{}.md", folder, name),
                             fmt::format("{} {}", folder, name), "# " + name + "\n"});
        }
    publish(pages);

    auto home = get("/docs/payments/");
    ASSERT_TRUE(home);
    const std::string nav = Between(home->body, "<nav class=\"sidebar\"", "</nav>");
    // The README lies in none of the three sections, so all of them are closed and each is one
    // link.
    EXPECT_EQ(sidebarTitles(home->body),
              (std::vector<std::string>{"Payments", "Alpha", "Beta", "Gamma"}));
    // A closed section links to its first page, so it can be opened by following the link, without
    // a script.
    EXPECT_NE(nav.find("<li><details><summary><a class=\"section\" "
                       "href=\"/docs/payments/docs/beta/p000.md\">Beta</a></summary></details>"),
              std::string::npos)
        << nav;
    // The sidebar stays under one KiB with 301 pages, where listing them all would take many times
    // that.
    EXPECT_LT(nav.size(), 1024u);

    auto page = get("/docs/payments/docs/beta/p050.md");
    ASSERT_TRUE(page);
    const std::string open = Between(page->body, "<nav class=\"sidebar\"", "</nav>");
    const auto titles = sidebarTitles(page->body);
    ASSERT_EQ(titles.size(), 1u + 2 + 100);  // the README, two closed sections, the open one's
    // Index 0 is the README and 1 the closed Alpha. The open section's name is a span without a
    // link, so the first Beta page comes next.
    EXPECT_EQ(titles[2], "beta p000");
    EXPECT_NE(open.find("<li><details open><summary><span class=\"section\">Beta</span>"),
              std::string::npos)
        << open;
    EXPECT_NE(open.find("aria-current=\"page\">beta p050</a>"), std::string::npos);
    // Gamma is not on the way to the current page, so none of its pages may be listed.
    EXPECT_EQ(open.find("gamma p001"), std::string::npos);
    // The pager still walks every page.
    EXPECT_NE(page->body.find(">beta p051 &rarr;</a>"), std::string::npos);
}

TEST_F(ReaderTest, HeadingAttributesSetTheIdAndAreNotShown) {
    // An id in the braces wins over the one made from the text, a class is dropped without trace,
    // and braces that hold no attributes stay in the heading.
    const std::pair<std::string, std::string> cases[] = {
        {"# Install {#setup}", "<h1 id=\"setup\">Install</h1>"},
        {"## Options {: #opts .wide }", "<h2 id=\"opts\">Options</h2>"},
        {"## Plain {.note}", "<h2 id=\"plain\">Plain</h2>"},
        {"## Snake {#my_custom_id}", "<h2 id=\"my_custom_id\">Snake</h2>"},
        {"## `code` here {#code-id}", "<h2 id=\"code-id\"><code>code</code> here</h2>"},
        {"## Quoted {#q lang=\"en us\"}", "<h2 id=\"q\">Quoted</h2>"},
        {"## Not {an attribute}", "<h2 id=\"not-an-attribute\">Not {an attribute}</h2>"},
        {"## Plain", "<h2 id=\"plain-1\">Plain</h2>"},
        {"## Setup", "<h2 id=\"setup-1\">Setup</h2>"},
    };
    std::string text;
    // All headings share one page because the last two cases depend on those above: "plain" and
    // "setup" are already taken there, the latter by an explicit id, so they become plain-1 and
    // setup-1.
    for (const auto& [line, html] : cases) text += line + "\n\n";
    publish({{"README.md", "Home", text}});
    auto res = get("/docs/payments/");
    ASSERT_TRUE(res);
    const std::string article = Between(res->body, "<article", "</article>");
    for (const auto& [line, html] : cases) EXPECT_NE(article.find(html), std::string::npos) << line;
    EXPECT_EQ(article.find("{#"), std::string::npos) << article;
}

TEST_F(ReaderTest, LinksLeadToReaderPagesAndImagesToStoredFiles) {
    // The image has to be stored first: targets that are stored files lead to the storage address,
    // others to a reader page.
    ASSERT_EQ(api.upload(id, "docs/img/logo.png", "png").status, 200);
    // The absolute form, with the server's own address and a query. The reader is expected to
    // shorten it to a site-relative address and keep the query.
    const std::string logo = platform.baseUrl() + storage("docs/img/logo.png") + "?v=0123";
    // Links as a publish leaves them: the README's point into "<slug>/pages/",
    // the pages' are relative, and "../.." leads back to the README.
    publish({{"README.md", "Payments",
              "[Setup](payments/pages/docs/guide/setup.md) ![Logo](" + logo + ")\n"},
             {"docs/index.md", "Start", "[Usage](guide/usage.md#payments) [Home](../..)\n"},
             {"docs/guide/setup.md", "Setup",
              "[Start](../index.md) [Raw](../img/logo.png) [Web](https://example.com/a.md) "
              "[Gone](missing.md) [Here](#top) ![Bare](/docs/img/logo.png)\n"},
             {"docs/guide/usage.md", "Usage", "[Up](/docs/index.md)\n"}});

    // Returns the links first and then the images marked "img", each group in document order. The
    // expected lists follow that grouping, not the order in the text.
    auto hrefsOf = [&](const std::string& path) {
        auto res = get(path);
        EXPECT_TRUE(res && res->status == 200) << path;
        // Limited to the article, since the sidebar and the pager have links of their own.
        const std::string article = res ? Between(res->body, "<article", "</article>") : "";
        auto out = attributes(article, "href");
        for (auto& src : attributes(article, "src")) out.push_back("img " + src);
        return out;
    };
    const std::string img = storage("docs/img/logo.png");
    EXPECT_EQ(
        hrefsOf("/docs/payments/"),
        (std::vector<std::string>{"/docs/payments/docs/guide/setup.md", "img " + img + "?v=0123"}));
    // From docs/index.md the target ../.. climbs one level above the service's root and is still
    // taken as the home page.
    EXPECT_EQ(hrefsOf("/docs/payments/docs/index.md"),
              (std::vector<std::string>{"/docs/payments/docs/guide/usage.md#payments",
                                        "/docs/payments/"}));
    // The missing page gets a reader address too, where the reader can answer with its own error.
    // The same stored image is reached by a relative link and by a path from the service's root.
    EXPECT_EQ(
        hrefsOf("/docs/payments/docs/guide/setup.md"),
        (std::vector<std::string>{"/docs/payments/docs/index.md", img, "https://example.com/a.md",
                                  "/docs/payments/docs/guide/missing.md", "#top", "img " + img}));
    EXPECT_EQ(hrefsOf("/docs/payments/docs/guide/usage.md"),
              (std::vector<std::string>{"/docs/payments/docs/index.md"}));
}

TEST(ReaderLinks, TargetsResolveAgainstThePageTheyAreOn) {
    platform::reader::LinkSite site;
    site.slug = "pay";
    site.readerBase = "/docs/pay/";
    site.storageBase = "/storage/s1/";
    // The public prefix of this one service's files. An absolute address below it becomes
    // site-relative, while the same server with s2 in the path is left as it is.
    site.publicStorage = "http://127.0.0.1:9/storage/s1/";
    site.readmePath = "README.md";
    // Page paths are held unescaped. A link is decoded before the lookup and escaped again in the
    // result: 100%25.md finds 100%.md and comes out as 100%25.md.
    site.pages = {"README.md", "docs/a b.md", "docs/guide/x.md", "docs/100%.md"};
    // Stands in for the storage: exactly one file exists, so a target that is neither a page nor
    // this file is recognizably unknown.
    site.isStoredFile = [](std::string_view path) { return path == "docs/img/p.png"; };
    struct Case {
        const char* page;
        const char* url;
        bool image;
        const char* want;
    };
    // The slug/pages/ form is understood from the README alone; from another page the same text is
    // an ordinary relative path. Foreign schemes, bare fragments and paths that climb too far come
    // back unchanged: the resolver does not filter, and it is the rendered page that empties a
    // javascript link.
    const Case cases[] = {
        {"docs/guide/x.md", "../a%20b.md", false, "/docs/pay/docs/a%20b.md"},
        {"docs/guide/x.md", "..\\a b.md", false, "/docs/pay/docs/a%20b.md"},
        {"docs/guide/x.md", "./../100%25.md#t", false, "/docs/pay/docs/100%25.md#t"},
        {"docs/guide/x.md", "../../README.md#intro", false, "/docs/pay/#intro"},
        {"docs/guide/x.md", "../..", false, "/docs/pay/"},
        {"README.md", "pay/pages/docs/guide/x.md", false, "/docs/pay/docs/guide/x.md"},
        {"docs/guide/x.md", "pay/pages/docs/guide/x.md", false,
         "/docs/pay/docs/guide/pay/pages/docs/guide/x.md"},
        {"docs/guide/x.md", "../img/p.png?v=1#f", false, "/storage/s1/docs/img/p.png?v=1#f"},
        {"docs/guide/x.md", "/docs/img/p.png", true, "/storage/s1/docs/img/p.png"},
        {"docs/guide/x.md", "http://127.0.0.1:9/storage/s1/docs/img/p.png?v=2", true,
         "/storage/s1/docs/img/p.png?v=2"},
        {"docs/guide/x.md", "http://127.0.0.1:9/storage/s2/q.png", true,
         "http://127.0.0.1:9/storage/s2/q.png"},
        {"docs/guide/x.md", "mailto:a@example.com", false, "mailto:a@example.com"},
        {"docs/guide/x.md", "javascript:alert(1)", false, "javascript:alert(1)"},
        {"docs/guide/x.md", "//cdn.example.com/x.png", true, "//cdn.example.com/x.png"},
        {"docs/guide/x.md", "#local", false, "#local"},
        {"docs/guide/x.md", "?q=1", false, "?q=1"},
        {"docs/x.md", "../../../etc/passwd", false, "../../../etc/passwd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::reader::ResolveLink(site, c.page, c.url, c.image), c.want)
            << c.page << " " << c.url;
}

// A link to a folder leads where the publish and the check say it does: to
// the folder's index page or README when it holds one.
TEST(ReaderLinks, FolderLinksLeadToTheirIndexPage) {
    platform::reader::LinkSite site;
    site.slug = "pay";
    site.readerBase = "/docs/pay/";
    site.storageBase = "/storage/s1/";
    site.readmePath = "README.md";
    // Pages go in through AddPage here, where the test above fills the set directly. Two folders
    // get an index, one as index.md and one as README.md, and docs/guide has neither.
    for (const char* page :
         {"README.md", "docs/guide/x.md", "docs/ref/index.md", "docs/n/README.md"})
        platform::reader::AddPage(site, page);
    const std::pair<const char*, const char*> cases[] = {
        {"../ref/", "/docs/pay/docs/ref/index.md"},
        {"../ref", "/docs/pay/docs/ref/index.md"},
        {"../n/#top", "/docs/pay/docs/n/README.md#top"},
        {"./", "/docs/pay/docs/guide"},  // no index page: the reader says so
    };
    // All links start from docs/guide/x.md, so ../ref means docs/ref with or without the final
    // slash, and ./ means docs/guide itself.
    for (const auto& [url, want] : cases)
        EXPECT_EQ(platform::reader::ResolveLink(site, "docs/guide/x.md", url, false), want) << url;
}

TEST_F(ReaderTest, HostileContentRendersAsTextAndRunsNoScript) {
    std::string huge;
    // A section takes 44 to 48 bytes, so 4 MiB holds more than 80,000 headings, each with an id to
    // keep unique. The check for part-9999 below shows that the page was not cut short early on.
    for (int i = 0; huge.size() < (4u << 20); ++i)
        huge += "## Part " + std::to_string(i) + "\n\nSome *text* and [a link](x.md).\n\n";
    publish({{"README.md", "<img src=x onerror=alert(1)>",
              "# Hi\n\n<script>alert(1)</script>\n\n<img src=x onerror=alert(2)>\n\n"
              "[click](javascript:alert(3)) [data](data:text/html,<script>alert(4)</script>)\n\n"
              "bytes \xff\xfe\xc3 end\n"},
             {"docs/huge.md", "Huge", huge}});

    auto res = get("/docs/payments/");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const std::string& html = res->body;
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img src=x"), std::string::npos);
    // This number occurs only in the body's raw image tag. The title holds alert(1), which
    // legitimately remains on the page as escaped text.
    EXPECT_EQ(html.find("alert(2)"), std::string::npos);
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
    EXPECT_EQ(html.find("data:text"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);  // the title
    // A link with a refused scheme keeps its text and loses its target.
    EXPECT_NE(html.find("<a href=\"\">click</a>"), std::string::npos);
    // Each of the three bytes becomes one U+FFFD, EF BF BD in UTF-8. 0xC3 would start a two-byte
    // sequence, but the space after it cannot continue one, so it is replaced alone and the space
    // survives.
    EXPECT_NE(html.find("bytes \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end"), std::string::npos);
    EXPECT_TRUE(isUtf8(html));

    auto big = get("/docs/payments/docs/huge.md");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 200);
    EXPECT_NE(big->body.find("<h2 id=\"part-9999\">"), std::string::npos);
}

// Raw HTML in pages, each case a page of its own, and the article it shows.
struct HtmlCase {
    // Becomes file name, title and address at once, so it has to be unique and usable in a path
    // without escaping.
    const char* name;
    std::string markdown;
    std::string article;  // "{storage}" stands for the service's storage base
};

// Adds the exact comparison of whole articles to the reader fixture: here an extra attribute or a
// lost tag fails, where a search for fragments would miss it.
class ReaderHtmlTest : public ReaderTest {
protected:
    // Publish each case as docs/<name>.md and compare each page's article.
    void expectArticles(const std::vector<HtmlCase>& cases) {
        std::vector<StoredPage> pages{{"README.md", "Home", "# Home\n"}};
        for (const auto& c : cases)
            pages.push_back({std::string("docs/") + c.name + ".md", c.name, c.markdown});
        // One publish for all cases, which keeps a table of dozens of snippets to a single page
        // list.
        publish(pages);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto res = get(std::string("/docs/payments/docs/") + c.name + ".md");
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200);
            std::string want = c.article;
            // The storage base contains the service's id, known only at run time, so the tables
            // use a placeholder of 9 characters. The base ends in a slash, so "{storage}docs/x"
            // joins up without another one.
            for (auto at = want.find("{storage}"); at != std::string::npos;
                 at = want.find("{storage}"))
                want.replace(at, 9, storage(""));
            EXPECT_EQ(Between(res->body, "<article class=\"page\">\n", "</article>"), want);
        }
    }
};

TEST_F(ReaderHtmlTest, HostileRawHtmlKeepsNoScriptNoHandlerAndNoForeignScheme) {
    // Mixed case, entities, a tab inside the word and a control character before it all spell the
    // same scheme to a browser, so each ends as an empty href. In a srcset the candidates are
    // judged one by one: the script goes and "dark.png 2x" stays. Script, style, svg, math and
    // template vanish with their content, while form and button leave their text behind.
    std::vector<HtmlCase> cases = {
        {"script", "<script>alert(1)</script>\n\nafter\n", "\n<p>after</p>\n"},
        {"js-href", "<a href=\"javascript:alert(1)\">a</a>\n", "<p><a href=\"\">a</a></p>\n"},
        {"mixed-case", "<a href=\"JaVaScRiPt:alert(1)\">a</a>\n", "<p><a href=\"\">a</a></p>\n"},
        {"entities", "<a href=\"&#106;avascript&colon;alert(1)\">a</a>\n",
         "<p><a href=\"\">a</a></p>\n"},
        {"tab-inside", "<a href=\"java&#x09;script:alert(1)\">a</a>\n",
         "<p><a href=\"\">a</a></p>\n"},
        {"control-before", "<a href=\"&#x01; javascript:alert(1)\">a</a>\n",
         "<p><a href=\"\">a</a></p>\n"},
        {"vbscript-file", "<a href=\"vbscript:x\">a</a> <a href=\"file:///etc/passwd\">b</a>\n",
         "<p><a href=\"\">a</a> <a href=\"\">b</a></p>\n"},
        {"data-link", "<a href=\"data:text/html,<script>alert(1)</script>\">a</a>\n",
         "<p><a href=\"\">a</a></p>\n"},
        {"data-svg-image", "<img src=\"data:image/svg+xml;base64,PHN2Zz4=\" alt=\"s\">\n",
         "<img src=\"\" alt=\"s\" />\n"},
        {"unquoted-handler", "<img src=x onerror=alert(1)>\n", "<img src=\"{storage}docs/x\" />\n"},
        {"handlers-style-class",
         "<div style=\"position:fixed\" onclick=\"alert(1)\" class=\"notice\" align=\"center\" "
         "ONMOUSEOVER=\"alert(2)\">t</div>\n",
         "<div align=\"center\">t</div>\n"},
        {"srcset",
         "<picture><source srcset=\"javascript:alert(1) 1x, dark.png 2x\" "
         "media=\"(prefers-color-scheme: dark)\" onerror=\"alert(2)\"><img src=\"light.png\" "
         "srcset=\"javascript:alert(3)\"></picture>\n",
         "<p><picture><source srcset=\"{storage}docs/dark.png 2x\" "
         "media=\"(prefers-color-scheme: dark)\" /><img src=\"{storage}docs/light.png\" "
         "/></picture></p>\n"},
        {"svg",
         "<svg><a href=\"https://example.com\"><text>svg</text></a><script>alert(1)</script>"
         "</svg>\n\nafter\n",
         "<p></p>\n<p>after</p>\n"},
        {"math-confusion",
         "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></table>"
         "</mtext></math>\n",
         "<p></p>\n"},
        {"template", "<template><img src=x onerror=alert(1)></template>\n", "<p></p>\n"},
        {"noscript", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>\n",
         "<p></p><p></p>\n"},
        {"style-iframe-object",
         "<style>body{display:none}</style><iframe src=\"https://example.com\"></iframe>"
         "<object data=\"x.swf\"></object><embed src=\"x\">\n\ntext\n",
         "\n<p>text</p>\n"},
        {"head-elements",
         "<base href=\"https://example.com/\"><meta http-equiv=\"refresh\" "
         "content=\"0;url=https://example.com\"><link rel=\"stylesheet\" "
         "href=\"https://example.com/x.css\">\n\ntext\n",
         "\n<p>text</p>\n"},
        {"form",
         "<form action=\"https://example.com\"><input type=\"text\" name=\"q\"><button>go</button>"
         "</form>\n",
         "go\n"},
        {"unclosed", "<details><summary>s <b>bold\n\nin *md*\n",
         "<details><summary>s <b>bold\n<p>in <em>md</em></p>\n</b></summary></details>"},
        {"misnested", "<p><b><i>x</b> y</i></p>\n", "<p><b><i>x</i></b><i> y</i></p>\n"},
        {"raw-text", "<textarea><img src=x onerror=alert(1)></textarea>\n",
         "<p>&lt;img src=x onerror=alert(1)&gt;</p>\n"},
    };
    // Nesting deeper than any page needs costs the parser too much: shown as text.
    std::string deep, shown;
    // 20,000 open tags with no closing one. The expected text grows alongside, each tag in its
    // escaped form.
    for (int i = 0; i < 20000; ++i) deep += "<div>", shown += "&lt;div&gt;";
    cases.push_back({"deep", deep + "x\n", "<p>" + shown + "x\n</p>\n"});
    expectArticles(cases);
}

TEST_F(ReaderHtmlTest, AllowedRawHtmlKeepsItsAttributesAndLinksResolveLikeMarkdownOnes) {
    // What is kept depends on the element: an id stays on a link or heading but not on an image,
    // and target, rel, class and bgcolor go. Some output is normalized as well: table rows gain a
    // tbody, and void elements are closed with a slash.
    const std::vector<HtmlCase> cases = {
        {"image",
         "<img src=\"img/logo.png\" alt=\"Logo\" width=\"100\" height=\"50\" align=\"right\" "
         "class=\"big\" id=\"i\">\n",
         "<img src=\"{storage}docs/img/logo.png\" alt=\"Logo\" width=\"100\" height=\"50\" "
         "align=\"right\" />\n"},
        {"links",
         "<a id=\"top\"></a><a name=\"old\"></a>\n<a href=\"image.md#x\" title=\"T\" "
         "target=\"_blank\" rel=\"opener\">G</a> <a "
         "href=\"https://example.com/?a=1&amp;b=2\">W</a> "
         "<a href=\"mailto:a@example.com\">M</a>\n",
         "<p><a id=\"top\"></a><a name=\"old\"></a>\n<a href=\"/docs/payments/docs/image.md#x\" "
         "title=\"T\">G</a> <a href=\"https://example.com/?a=1&amp;b=2\">W</a> "
         "<a href=\"mailto:a@example.com\">M</a></p>\n"},
        {"blocks",
         "<details open><summary>More</summary>\n\nHidden <kbd>Ctrl</kbd>+<kbd>C</kbd>, "
         "H<sub>2</sub>O, x<sup>2</sup><br>\n<mark>m</mark> <ins>i</ins> <del>d</del>\n\n"
         "</details>\n\n<p align=\"center\"><span align=\"left\">c</span></p>\n<hr>\n",
         "<details open=\"\"><summary>More</summary>\n<p>Hidden <kbd>Ctrl</kbd>+<kbd>C</kbd>, "
         "H<sub>2</sub>O, x<sup>2</sup><br />\n<mark>m</mark> <ins>i</ins> <del>d</del></p>\n"
         "</details>\n<p align=\"center\"><span align=\"left\">c</span></p>\n<hr />\n"},
        {"table",
         "<table><caption>C</caption><tr><th align=\"left\">h</th></tr>"
         "<tr><td colspan=\"2\" rowspan=\"1\" bgcolor=\"red\">d</td></tr></table>\n",
         "<table><caption>C</caption><tbody><tr><th align=\"left\">h</th></tr>"
         "<tr><td colspan=\"2\" rowspan=\"1\">d</td></tr></tbody></table>\n"},
        {"lists",
         "<dl><dt>t</dt><dd>d</dd></dl>\n<ol start=\"3\"><li>x</li></ol><ul><li>y</li></ul>\n"
         "<blockquote><h3 id=\"q\">q</h3></blockquote><pre><code>a &lt; b</code></pre>\n",
         "<dl><dt>t</dt><dd>d</dd></dl>\n<ol start=\"3\"><li>x</li></ol><ul><li>y</li></ul>\n"
         "<blockquote><h3 id=\"q\">q</h3></blockquote><pre><code>a &lt; b</code></pre>\n"},
    };
    expectArticles(cases);
}

// A value for a URL's query, every byte but letters and digits escaped.
std::string queryValue(std::string_view text) {
    std::string out;
    // The unsigned type matters: isalnum is undefined for negative values, which a plain char
    // could give for bytes from 0x80 up.
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for the percent sign, two hex digits and the terminating null. A space becomes
            // %20 and 0xFF becomes %FF.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

class ReaderSearchTest : public ReaderTest {
protected:
    // The words are spread so that a query tells sections apart: "refund" is in all three pages,
    // "amount" and "cents" only under Partial refunds, "nightly" only under Closing.
    const std::vector<StoredPage> pages = {
        {"README.md", "Payments", "# Payments\n\nTake money. See the refund guide.\n"},
        {"docs/refunds.md", "Refunds",
         "# Refunds\n\nMoney goes back.\n\n## Partial refunds\n\nA refund of part of a "
         "payment needs the <kbd>amount</kbd> field, in cents.\n"},
        {"docs/ledger.md", "Ledger",
         "# Ledger\n\nEvery entry is final; a refund is a new entry.\n\n## Closing\n\nBooks "
         "close nightly.\n"},
    };

    // The links of the search's results and their passages.
    std::vector<std::string> search(const std::string& query) {
        // Escaped byte by byte, so quotes, markup and invalid UTF-8 in a query reach the server
        // exactly as the test wrote them.
        auto res = get("/docs/payments/-/search?q=" + queryValue(query));
        EXPECT_TRUE(res && res->status == 200) << query;
        // The failed expectation above does not stop the helper, so a missing answer must leave
        // here before it is dereferenced.
        if (!res) return {};
        std::vector<std::string> out;
        const std::string results = Between(res->body, "<ol class=\"results\">", "</ol>");
        for (auto at = results.find("<li>"); at != std::string::npos;
             at = results.find("<li>", at + 1))
            out.push_back(Between(results.substr(at), "<li>", "</li>"));
        return out;
    }

    std::vector<std::string> searchLinks(const std::string& query) {
        std::vector<std::string> out;
        // Each result has its link first, so the first href in it is the address of the section
        // found.
        for (const auto& hit : search(query)) out.push_back(Between(hit, "href=\"", "\""));
        return out;
    }
};

TEST_F(ReaderSearchTest, FindsHeadingsAndTextRankedWithTheirPassage) {
    publish(pages);
    // A page's title and its heading outrank a word in passing; stems match.
    const auto refunds = searchLinks("refunds");
    // Four sections contain the stem: the README, both sections of the refunds page and the first
    // one of the ledger. The query's plural also finds the singular "refund".
    ASSERT_EQ(refunds.size(), 4u);
    // Only the first two places are fixed; the order of the README and the ledger behind them is
    // left open.
    EXPECT_EQ(std::vector(refunds.begin(), refunds.begin() + 2),
              (std::vector<std::string>{"/docs/payments/docs/refunds.md#refunds",
                                        "/docs/payments/docs/refunds.md#partial-refunds"}));
    // The passage marks the words, and raw HTML's text counts as text.
    EXPECT_EQ(search("amount cents"),
              (std::vector<std::string>{
                  "<a href=\"/docs/payments/docs/refunds.md#partial-refunds\">Refunds &rsaquo; "
                  "Partial refunds</a><p>A refund of part of a payment needs the "
                  "<mark>amount</mark> field, in <mark>cents</mark>.</p>"}));
    // The result points at the section with the word, #closing, and not at the top of the page.
    EXPECT_EQ(searchLinks("nightly"),
              (std::vector<std::string>{"/docs/payments/docs/ledger.md#closing"}));
    EXPECT_TRUE(search("absent").empty());

    // Every page of the service has the search box, holding the words on
    // the search's own page.
    for (const char* path : {"/docs/payments/", "/docs/payments/docs/ledger.md",
                             "/docs/payments/nothing.md", "/docs/payments/-/search?q=a%22b"}) {
        // The paths include a page that does not exist, so the error page must carry the box too.
        auto res = get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_NE(res->body.find("<form class=\"search\" role=\"search\" method=\"get\" "
                                 "action=\"/docs/payments/-/search\">"),
                  std::string::npos)
            << path;
    }
    // The query arrives as a"b, and its quote must be escaped again, or it would end the value
    // attribute early.
    EXPECT_NE(get("/docs/payments/-/search?q=a%22b")->body.find("name=\"q\" value=\"a&quot;b\""),
              std::string::npos);
}

TEST_F(ReaderSearchTest, FrontMatterIsNotSearched) {
    publish({{"README.md", "Payments", "# Payments\n"},
             {"docs/tagged.md", "Tagged",
              "---\ntitle: Tagged\nkeywords: zebrafish\n---\n# Tagged\n\nOnly okapi here.\n"}});
    EXPECT_TRUE(search("zebrafish").empty());
    // Finding the body's word shows that the page is indexed, so the empty result above is due to
    // the front matter alone.
    EXPECT_EQ(searchLinks("okapi"),
              (std::vector<std::string>{"/docs/payments/docs/tagged.md#tagged"}));
}

TEST_F(ReaderSearchTest, QueriesAreWordsNeverSyntax) {
    publish(pages);
    // As long as the server's HTTP library takes a request line (8 KiB).
    const std::string longQuery(7 * 1024, 'x');
    struct Case {
        std::string query;
        std::vector<std::string> links;
    };
    const std::string refunds = "/docs/payments/docs/refunds.md#partial-refunds";
    // All words of a query must occur in one section, and operators count as plain words: "amount
    // OR nightly" finds nothing, since no section has all three. Punctuation and invalid bytes
    // fall away, so amount* and a stray quote still find the section, and a query without words
    // finds nothing.
    const Case cases[] = {
        {"\"", {}},
        {"amount\"", {refunds}},
        {"amount OR nightly", {}},
        {"NEAR(amount cents)", {}},
        {"amount*", {refunds}},
        {"body:amount", {}},
        {"^amount -cents +x", {}},
        {"'); DROP TABLE pages; --", {}},
        {"<script>alert(1)</script>", {}},
        {"\xff\xfe amount", {refunds}},
        {"   ", {}},
        {longQuery, {}},
        {"amount " + longQuery, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.substr(0, 40));
        // The long query is made of letters, which are not escaped, so it stays at 7 KiB and
        // leaves room in the request line for the path.
        auto res = get("/docs/payments/-/search?q=" + queryValue(c.query));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body.find("<script"), std::string::npos);
        EXPECT_TRUE(isUtf8(res->body));
        // Asks a second time through the helper to compare the links; the direct request above was
        // for the status and the raw page.
        EXPECT_EQ(searchLinks(c.query), c.links);
    }
    // The pages are still there to be found.
    EXPECT_EQ(searchLinks("amount"), (std::vector<std::string>{refunds}));
}

TEST_F(ReaderSearchTest, TheIndexFollowsThePagesAndSurvivesRestarts) {
    publish(pages);
    // A starting point: without it the empty result after the next publish would prove nothing.
    ASSERT_EQ(searchLinks("nightly").size(), 1u);
    // The next publish drops the ledger: its words are found no more.
    publish({pages[0], pages[1]});
    EXPECT_TRUE(searchLinks("nightly").empty());
    // Dropping one page must leave the entries of those that remain.
    EXPECT_EQ(searchLinks("amount").size(), 1u);
    // A page whose file is deleted goes too.
    ASSERT_EQ(api.del("/api/services/" + id + "/files?path=docs/refunds.md").status, 200);
    EXPECT_TRUE(searchLinks("amount").empty());

    // Uploads all three files again, the deleted one included, so the restart begins with a
    // complete index.
    publish(pages);
    platform.restart();
    EXPECT_EQ(searchLinks("nightly").size(), 1u);

    // An index lost while the server was down is built again as it starts.
    platform.stop();
    sqlite3* db = nullptr;
    // Opened while the server is stopped, so the two processes never hold the database at the same
    // time.
    ASSERT_EQ(sqlite3_open((platform.dataDir() / "platform.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE search_text; DROP TABLE search_indexed;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Closed before the restart, so that the server finds no other connection on the file.
    sqlite3_close(db);
    platform.restart();
    // The tables were dropped and nothing was published since, so this hit can only come from an
    // index built at the start.
    EXPECT_EQ(searchLinks("nightly"),
              (std::vector<std::string>{"/docs/payments/docs/ledger.md#closing"}));
}

TEST_F(ReaderTest, RequestsReachOnlyThePagesOfTheService) {
    // Uploaded but on no page list. Being stored does not make a file a page, so its address must
    // answer 404.
    ASSERT_EQ(api.upload(id, "docs/secret.md", "# Not a page\n").status, 200);
    publish({{"README.md", "Home", "# Home\n"},
             {"docs/a b#c%d.md", "Odd name", "# Odd\n"},
             {"docs/sub/page.md", "Page", "# Sub page\n"}});
    struct Case {
        std::string path;
        int status;
        std::string shows;
    };
    // An escaped slash counts as a slash when it leads to a listed page. Paths with .. or an empty
    // segment are refused even where they would resolve to one, and the address without its final
    // slash redirects.
    const Case cases[] = {
        {"/docs/payments/docs/a%20b%23c%25d.md", 200, "<h1 id=\"odd\">"},
        {"/docs/payments/docs/sub/page.md", 200, "Sub page"},
        {"/docs/payments", 301, ""},
        {"/docs/payments/docs/secret.md", 404, "has no page docs/secret.md"},
        {"/docs/payments/docs/sub/../sub/page.md", 404, "Not found"},
        {"/docs/payments/..%2F..%2Fplatform.db", 404, "Not found"},
        {"/docs/payments/docs%2Fsub%2Fpage.md", 200, "Sub page"},
        {"/docs/payments/docs//sub/page.md", 404, "Not found"},
        {"/docs/payments/-/api", 404, "has no API specification"},
        {"/docs/nobody/", 404, "No service has the slug nobody."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // An empty text is found in any body, so the redirect row checks its status and target
        // alone.
        EXPECT_NE(res->body.find(c.shows), std::string::npos) << res->body;
        if (c.status == 301) {
            EXPECT_EQ(res->get_header_value("Location"), c.path + "/");
        }
    }
}

TEST_F(ReaderTest, TheSpecPageListsOperationsByTag) {
    publish({{"README.md", "Home", "# Home\n"}});
    // The id parameter stands at the path and applies to both operations under it. Expand and
    // NotFound are reached by reference, the delete operation has two tags, and the health check
    // has none.
    attachSpec("openapi.yaml", R"(openapi: 3.0.3
info: {title: Payments <API>, version: 2.1.0, description: "Takes *payments*."}
tags:
  - {name: refunds, description: Money back}
  - {name: payments}
paths:
  /payments/{id}:
    parameters:
      - {name: id, in: path, required: true, schema: {type: string}}
    get:
      tags: [payments]
      summary: Read a payment
      parameters:
        - $ref: '#/components/parameters/Expand'
      responses:
        "200": {description: The payment}
        "404": {$ref: '#/components/responses/NotFound'}
    delete:
      tags: [refunds, payments]
      summary: Refund it
      deprecated: true
      responses: {"204": {description: Refunded}}
  /health:
    get:
      summary: Up?
      requestBody: {content: {application/json: {}}}
      responses: {default: {description: Fine}}
components:
  parameters:
    Expand: {name: expand, in: query, schema: {type: array, items: {type: string}}}
  responses:
    NotFound: {description: No such payment}
)");
    auto res = get("/docs/payments/-/api");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const std::string article = Between(res->body, "<article class=\"api\">", "</article>");
    // Tags in the document's order, then the untagged operations.
    std::vector<std::string> headings;
    for (auto at = article.find("<h2"); at != std::string::npos; at = article.find("<h2", at + 1))
        headings.push_back(Between(article.substr(at), ">", "</h2>"));
    // The paths begin with a payments operation, yet refunds comes first, because the document's
    // own tag list decides.
    EXPECT_EQ(headings, (std::vector<std::string>{"refunds", "payments", "Other"}));
    // The rows for expand and 404 show the references followed to their definitions, and the id
    // row shows the path's parameter taken over. The title's angle brackets come out escaped,
    // while the description is rendered as Markdown.
    for (const char* part : {
             "<h1>Payments &lt;API&gt; <small>2.1.0</small></h1>",
             "<p>Takes <em>payments</em>.</p>",
             "<span class=\"method get\">get</span><span>/payments/{id}</span>",
             "<span class=\"method delete\">delete</span><span class=\"deprecated\">",
             "<tr><td><code>id</code></td><td>path</td><td>string</td><td>yes</td>",
             "<tr><td><code>expand</code></td><td>query</td><td>array of string</td><td>no</td>",
             "<tr><td><code>404</code></td><td>No such payment</td></tr>",
             "Request body: <code>application/json</code>",
             "<tr><td><code>default</code></td><td>Fine</td></tr>",
         })
        EXPECT_NE(article.find(part), std::string::npos) << part << "\n" << article;
    // The sidebar leads to it, after the pages.
    EXPECT_EQ(sidebarTitles(res->body), (std::vector<std::string>{"Home", "API reference"}));

    // An OpenAPI file in JSON is read and shown the same way.
    attachSpec("openapi.json",
               R"({"swagger": "2.0", "paths": {"/a": {"post": {"summary": "Make \ud83d\ude00",)"
               R"( "parameters": [{"name": "n", "in": "query", "type": "integer"}]}}}})");
    auto json = get("/docs/payments/-/api");
    ASSERT_TRUE(json);
    EXPECT_NE(json->body.find("<strong>Make \xF0\x9F\x98\x80</strong>"), std::string::npos)
        << json->body;
    // In Swagger 2.0 the type stands directly on the parameter, not inside a schema, and is shown
    // all the same.
    EXPECT_NE(json->body.find("<td>query</td><td>integer</td>"), std::string::npos);

    // Attaching succeeds although the text is no valid YAML; the problem shows when the page is
    // read, as a message with status 200.
    attachSpec("notes.yaml", "title: [unclosed\n");
    auto broken = get("/docs/payments/-/api");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 200);
    EXPECT_NE(broken->body.find("The specification notes.yaml cannot be read"), std::string::npos);
}

TEST_F(ReaderTest, EveryReaderAnswerCarriesTheStrictPolicy) {
    publish({{"README.md", "Home", "# Home\n"}, {"docs/lost.md", "Lost", "# Lost\n"}});
    attachSpec("openapi.yaml", "openapi: 3.0.0\npaths: {}\n");
    // A mix of good pages and addresses that do not exist, since error pages need the same headers
    // as the rest.
    for (const char* path : {"/", "/docs/payments/", "/docs/payments/docs/lost.md",
                             "/docs/payments/-/api", "/docs/payments/nothing.md", "/docs/none/"}) {
        auto res = get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kPolicy) << path;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(res->body.find("<script"), std::string::npos) << path;
        // The policy allows styles from the server's own files only, so a style attribute would be
        // ignored by the browser.
        EXPECT_EQ(res->body.find(" style="), std::string::npos) << path;
    }
    auto css = get("/_reader/style.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");
}

TEST_F(ReaderTest, APageThatCannotBeShownGetsAnErrorPageAndTheServerGoesOn) {
    publish({{"README.md", "Home", "# Home\n"}, {"docs/lost.md", "Lost", "# Lost\n"}});
    // Deletes the file but sends no new page list, so the list still names a page that has no
    // content.
    ASSERT_EQ(api.del("/api/services/" + id + "/files?path=docs/lost.md").status, 200);

    auto lost = get("/docs/payments/docs/lost.md");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->status, 500);
    EXPECT_NE(lost->body.find("The page list names docs/lost.md, but its file is not stored."),
              std::string::npos);
    // The rest of the page still works: the sidebar comes from the list and keeps the lost page in
    // it.
    EXPECT_EQ(sidebarTitles(lost->body), (std::vector<std::string>{"Home", "Lost"}));
    auto home = get("/docs/payments/");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->status, 200);
}

std::string sha256Base64(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    // A SHA-256 digest has 32 bytes, which make 44 Base64 characters. The 64 bytes also hold the
    // null that EVP_EncodeBlock writes behind them.
    std::string out(64, '\0');
    // The function returns the length without that null, so resizing to it leaves just the text.
    out.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, len)));
    return out;
}

// The folder of the preview's notice, made before the server starts.
struct NoticeFolder {
    // Declared before the path, which is built from it. As a member it keeps the folder for as
    // long as the fixture lives.
    TempDir dir;
    std::filesystem::path notice = dir.path() / "notice.txt";
};

// Base classes are built in the order listed, so the folder and the notice path exist before
// ReaderTest starts the server with them. Swapping the two would pass a path that is not yet
// built.
class ReaderPreviewTest : public NoticeFolder, public ReaderTest {
protected:
    // The server gets just the path; the notice file itself is written later, in the test, and the
    // pages have to be served before it exists.
    ReaderPreviewTest() : ReaderTest({"--preview", notice.string()}) {}

    std::string version() {
        auto res = get("/docs/payments/-/version");
        EXPECT_TRUE(res && res->status == 200);
        // The parse sits behind the check for an answer, so a failed request gives an empty
        // version and not a crash.
        return res ? json::parse(res->body).value("version", "") : "";
    }
};

TEST_F(ReaderPreviewTest, OpenPagesLearnOfEachChangeAndShowTheNotice) {
    publish({{"README.md", "Home", "# Home\n"}});
    auto res = get("/docs/payments/");
    ASSERT_TRUE(res);
    const std::string tag = Between(res->body, "<script ", "</script>");
    // Everything after the opening tag's bracket, byte for byte: a browser hashes exactly this
    // text, so trimming or changing it would give another hash.
    const std::string script = tag.substr(tag.find('>') + 1);
    ASSERT_FALSE(script.empty()) << res->body;
    // The policy allows exactly this script, and what it polls.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"),
              std::string(kPolicy) + "; script-src 'sha256-" + sha256Base64(script) +
                  "'; connect-src 'self'");
    // The page carries the version it was made from, which the script can compare with what the
    // address answers. Nothing changes between the two requests, so they must agree here.
    EXPECT_NE(
        res->body.find("data-url=\"/docs/payments/-/version\" data-version=\"" + version() + "\""),
        std::string::npos);

    // A new page list, a new specification and a notice each change the version.
    std::vector<std::string> seen{version()};
    // The path and title stay the same and only the text differs, which must be enough for a new
    // version.
    publish({{"README.md", "Home", "# Home again\n"}});
    seen.push_back(version());
    attachSpec("openapi.yaml", "openapi: 3.0.0\npaths: {}\n");
    seen.push_back(version());
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the version is asked for.
    std::ofstream(notice) << "The last publish failed:\n<b>docs/a.md</b> is empty";
    seen.push_back(version());
    // Neighbours are compared, so a failure names the step that did not change the version: 1 for
    // the pages, 2 for the specification, 3 for the notice.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;

    auto shown = get("/docs/payments/");
    ASSERT_TRUE(shown);
    // The notice is shown as text: its markup is escaped and its line break kept.
    EXPECT_NE(shown->body.find("<div class=\"notice\" role=\"alert\">The last publish failed:\n"
                               "&lt;b&gt;docs/a.md&lt;/b&gt; is empty</div>"),
              std::string::npos);
    // A service not published yet has a version too, so a page open on it reloads.
    EXPECT_EQ(get("/docs/later/-/version")->status, 200);
}

}  // namespace
}  // namespace velto::test
