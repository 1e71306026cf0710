// A project written for a site generator, published as its author wrote it:
// a nested documentation folder, site-root links, every link form, code,
// front matter, folder links and the two opt-in keys, checked against the
// texts the platform stores, its request log and the reader view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

using ::testing::HasSubstr;

// One project is published twice, and what the platform holds is compared with literal text. SetUp
// swaps the fixture's project for this one; after the first publish, storedText fetches the page
// texts and assetUrls supplies the links expected in them. The second publish must find nothing to
// send, and the reader's pages are requested last. The text below holds links and images inside a
// fence, a code span, an indented block and an HTML comment. It stands in both the source page and
// the expected result, so a rewrite inside any of them fails the comparison.
constexpr const char* kCode =
    "```sh\n# a shell comment, not a title\n![x](../img/logo.png) [x](guide/setup.md)\n```\n\n"
    "Inline `[span](guide/setup.md#a)` stays.\n\n"
    "    <img src=\"img/logo.png\">\n\n"
    "<!-- [hidden](guide/) -->\n";

class LinkFidelityTest : public PublishTest {
protected:
    void SetUp() override {
        PublishTest::SetUp();
        // The base SetUp has to run first, as it prepares the folder these names are removed from.
        // remove_all accepts a name that is not there.
        for (const char* name : {"velto.yaml", "README.md", "docs", "openapi.yaml"})
            fs::remove_all(velto.workDir() / name);
        // Three settings shape the results: siteRoot makes /img/logo.png start at the
        // documentation folder, pageExtensions turns card.mdx into a page, and uploadLinkedFiles
        // turns kit.zip into an asset.
        velto.work().write("velto.yaml",
                           "service: Payments\n"
                           "slug: payments\n"
                           "config:\n"
                           "    docsFolder: site/docs\n"
                           "    siteRoot: documentation\n"
                           "    pageExtensions:\n"
                           "        - .mdx\n"
                           "    uploadLinkedFiles: true\n");
        velto.work().write("README.md",
                           "# Payments\n\nSee the [guide](site/docs/guide/) and "
                           "[setup](site/docs/guide/setup.md#install).\n");
        // The title in the front matter competes with a heading, and the links come as inline,
        // titled, angle-bracketed, reference and HTML forms. nowhere.md does not exist and
        // unlinked-folder/ holds no page, so both links must come through untouched.
        velto.work().write(
            "site/docs/index.md",
            "---\ntitle: Welcome home\n---\n# Not the title\n\n" + std::string(kCode) +
                "\n"
                "![Logo](img/logo.png) ![Root](/img/logo.png)\n"
                "[Setup](guide/setup.md#install \"Install\") "
                "[Spaced](<guide/my page.md>) [Plain](guide/setup.md)\n"
                "[Ref][setup] ![Icon][icon]\n"
                "<img src=\"img/logo.png\" alt=\"l\"> <a href=\"/guide/setup.md\">s</a>\n"
                "[Guide](guide/) [Kit](files/kit.zip) [Card](card.mdx) "
                "[Missing](nowhere.md#x) [Loose](unlinked-folder/)\n"
                "\n"
                "[setup]: guide/setup.md#install\n"
                "[icon]: /img/icon.png\n");
        // These links are relative to guide/, not to the documentation folder: shot.png is found
        // beside the page.
        velto.work().write(
            "site/docs/guide/index.md",
            "# Guide\n\n![Beside](shot.png) [Back](../index.md) [Same](setup.md#install)\n");
        velto.work().write("site/docs/guide/setup.md", "# Setup\n\n## Install\n");
        velto.work().write("site/docs/guide/my page.md", "# Mine\n");
        velto.work().write("site/docs/card.mdx", "# Card\n\n<Tabs>hi</Tabs>\n");
        velto.work().write("site/docs/guide/shot.png", "png-shot");
        velto.work().write("site/docs/img/logo.png", "png-logo");
        velto.work().write("site/docs/img/icon.png", "png-icon");
        velto.work().write("site/docs/files/kit.zip", "zip-kit");
        // No page links to this file, so it must be missing from the stored assets although
        // uploadLinkedFiles is on.
        velto.work().write("site/docs/unlinked.zip", "zip-alone");
        velto.work().write("site/docs/unlinked-folder/notes.txt", "no page here");
    }

    // The stored text of a page, fetched from its storage URL.
    std::string storedText(const nlohmann::json& s, const std::string& filePath) {
        // A missing page or failed download comes back as a marker text instead of ending the
        // test, so the caller's comparison prints the reason.
        for (const auto& page : s["pages"]) {
            if (page["filePath"] != filePath) continue;
            std::string url = page["storageUrl"];
            // The client wants a path, so the platform's base URL is cut off the front when
            // present; a URL that is already a path is used as it is.
            if (url.starts_with(platform.baseUrl())) url.erase(0, platform.baseUrl().size());
            auto got = platform.client().Get(url);
            return got && got->status == 200 ? got->body : "<nothing at " + url + ">";
        }
        return "<no page " + filePath + ">";
    }

    // The storage URL of each stored asset with its cache-busting value.
    static std::map<std::string, std::string> assetUrls(const nlohmann::json& s) {
        // Pages are expected to link an asset with its hash after ?v=, so a new hash means a new
        // link in the page text.
        std::map<std::string, std::string> out;
        for (const auto& a : s["assets"])
            out[a["path"].get<std::string>()] =
                a["storageUrl"].get<std::string>() + "?v=" + a["hash"].get<std::string>();
        return out;
    }
};

TEST_F(LinkFidelityTest, EveryFormIsPublishedAsWrittenAndSettlesInOneRun) {
    CliResult first = publish();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const nlohmann::json s = state();
    EXPECT_EQ(paths(s["pages"], "filePath"),
              (std::vector<std::string>{"README.md", "site/docs/card.mdx",
                                        "site/docs/guide/index.md", "site/docs/guide/my page.md",
                                        "site/docs/guide/setup.md", "site/docs/index.md"}));
    // Images whatever the folder's depth, and every linked file, however named.
    EXPECT_EQ(paths(s["assets"], "path"),
              (std::vector<std::string>{"docs/files/kit.zip", "docs/guide/shot.png",
                                        "docs/img/icon.png", "docs/img/logo.png"}));
    // The front matter title must win over "# Not the title". If the page were absent this loop
    // would check nothing, but the path list above would already have failed.
    for (const auto& page : s["pages"]) {
        if (page["filePath"] == "site/docs/index.md") {
            EXPECT_EQ(page["title"], "Welcome home");
        }
    }

    auto url = assetUrls(s);
    // The reference stays valid through the later url[...] lookups, since inserting into a
    // std::map moves no element. A missing asset gives an empty string, which shows up as a text
    // mismatch.
    const std::string& logo = url["docs/img/logo.png"];
    // Only links that need it change: images and kit.zip get storage URLs, /guide/setup.md becomes
    // relative, guide/ gains index.md and card.mdx gains ./ in front. The reference definitions
    // are rewritten where they stand, so [Ref][setup] and ![Icon][icon] stay as typed.
    EXPECT_EQ(storedText(s, "site/docs/index.md"),
              "---\ntitle: Welcome home\n---\n# Not the title\n\n" + std::string(kCode) + "\n" +
                  "![Logo](" + logo + ") ![Root](" + logo + ")\n" +
                  "[Setup](guide/setup.md#install \"Install\") "
                  "[Spaced](<guide/my page.md>) [Plain](guide/setup.md)\n"
                  "[Ref][setup] ![Icon][icon]\n"
                  "<img src=\"" +
                  logo + "\" alt=\"l\"> <a href=\"guide/setup.md\">s</a>\n" +
                  "[Guide](guide/index.md) [Kit](" + url["docs/files/kit.zip"] +
                  ") [Card](./card.mdx) [Missing](nowhere.md#x) [Loose](unlinked-folder/)\n"
                  "\n"
                  "[setup]: guide/setup.md#install\n"
                  "[icon]: " +
                  url["docs/img/icon.png"] + "\n");
    EXPECT_EQ(storedText(s, "site/docs/guide/index.md"),
              "# Guide\n\n![Beside](" + url["docs/guide/shot.png"] +
                  ") [Back](../index.md) [Same](./setup.md#install)\n");
    // README.md lies outside the documentation folder, so its page links take another form: the
    // slug, then pages/, then the page's full path. The folder link again ends in index.md, and
    // the fragment is kept.
    EXPECT_EQ(storedText(s, "README.md"),
              "# Payments\n\nSee the [guide](payments/pages/site/docs/guide/index.md) and "
              "[setup](payments/pages/site/docs/guide/setup.md#install).\n");

    // The texts sent were final: the next run sends nothing at all.
    platform.clearRequests();
    // Had a stored text or hash differed from what a fresh run computes, this run would upload
    // again. The log was cleared just before, so only its own calls are examined.
    CliResult second = publish();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("No changes detected - everything is up to date!"));
    // Reads, lock calls and service calls are allowed. The /services test accepts any call
    // containing that text, so uploads are ruled out separately by the count after the loop.
    for (const std::string& call : calls())
        EXPECT_TRUE(call.starts_with("GET ") || call.find("/locks") != std::string::npos ||
                    call.find("/services") != std::string::npos)
            << call;
    EXPECT_EQ(countCalls("POST /files"), 0);

    // In the reader, the folder link and the page with a fragment lead to
    // pages the service has.
    auto reader = platform.client().Get("/docs/payments/site/docs/index.md");
    // The result is empty when the request itself fails, so the assertion must stop the test
    // before the body is read.
    ASSERT_TRUE(reader && reader->status == 200);
    // The stored link guide/index.md is relative; the reader turns it into a full path under the
    // service's slug.
    EXPECT_THAT(reader->body, HasSubstr("href=\"/docs/payments/site/docs/guide/index.md\""));
    EXPECT_THAT(reader->body,
                HasSubstr("href=\"/docs/payments/site/docs/guide/setup.md#install\""));
    // The page read as Markdown, and the linked file uploaded as an asset.
    auto card = platform.client().Get("/docs/payments/site/docs/card.mdx");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->status, 200);
    // A heading element shows that the .mdx text was rendered as Markdown and not served raw.
    EXPECT_THAT(card->body, HasSubstr("<h1"));
    // Cuts away the base URL in front and the ?v= value behind. With a base of 20 characters and
    // the question mark at 50, it takes 30 characters from position 20. The URL has to start with
    // the base URL for this to hold.
    const std::string kitPath = url["docs/files/kit.zip"].substr(
        platform.baseUrl().size(), url["docs/files/kit.zip"].find('?') - platform.baseUrl().size());
    auto kit = platform.client().Get(kitPath);
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->status, 200);
    // The linked file must arrive byte for byte, unlike the pages, whose links are rewritten.
    EXPECT_EQ(kit->body, "zip-kit");
}

}  // namespace
}  // namespace velto::test
