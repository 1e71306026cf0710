// Page lists, the asset register and the API specification record.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform_client.hpp"
#include "support/platform_launcher.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Checks, through HTTP requests to a running server, that what is written about a service's pages,
// assets and API specification is read back, replaced or refused as sent. GoogleTest builds a new
// fixture for each test, so each one has its own server and an empty service. The members depend
// on each other in the order they are declared: the client needs the running server, the service
// id needs the client, and the base path needs the id. Tests write and read through the client,
// and look at the server's state directly for what the lists do not show.
class ContentTest : public ::testing::Test {
protected:
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    std::string id = api.createService("content", "org-1");
    std::string base = "/api/services/" + id;
};

json page(const std::string& path, const std::string& hash, int order = 0) {
    json p = {{"filePath", path},
              {"hash", hash},
              {"storageUrl", "http://s/" + path},
              {"title", "T " + path}};
    if (order != 0) p["order"] = order;
    return p;
}

TEST_F(ContentTest, PagesAreKeptInTheOrderLastSent) {
    // A service without pages must list an empty array, not null or a missing key.
    EXPECT_EQ(api.get(base + "/pages").body["pages"], json::array());
    // The sent order is sorted neither by path nor by the order field: README.md has -1 and still
    // stands second. A server that sorted by either would fail the index checks below.
    auto sent = api.post(
        base + "/pages",
        {{"config", {{"readmePath", "README.md"}}},
         {"pages",
          {page("docs/b.md", "h1"), page("README.md", "h2", -1), page("docs/a.md", "h3")}}});
    ASSERT_EQ(sent.status, 200) << sent.raw;
    auto got = api.get(base + "/pages");
    ASSERT_EQ(got.status, 200);
    const json& pages = got.body["pages"];
    // This has to be an ASSERT: the list is const, and indexing a const JSON array past its end is
    // undefined rather than null.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]["filePath"], "docs/b.md");
    EXPECT_EQ(pages[1]["filePath"], "README.md");
    EXPECT_EQ(pages[1]["order"], -1);
    EXPECT_EQ(pages[1]["title"], "T README.md");
    // No order was sent for docs/a.md, since page() omits 0, so this is the server's default.
    EXPECT_EQ(pages[2]["order"], 0);
    EXPECT_EQ(pages[2]["hash"], "h3");
    EXPECT_EQ(pages[2]["storageUrl"], "http://s/docs/a.md");
    EXPECT_TRUE(std::string(pages[2]["updatedAt"]).ends_with("Z"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(platform.state(id)["pageConfig"], (json{{"readmePath", "README.md"}}));

    // Replacing without config keeps the stored config.
    ASSERT_EQ(api.post(base + "/pages", {{"pages", {page("docs/a.md", "h4")}}}).status, 200);
    // One page is left out of three, so a post replaces the list and does not merge into it.
    EXPECT_EQ(api.get(base + "/pages").body["pages"].size(), 1u);
    EXPECT_EQ(platform.state(id)["pageConfig"], (json{{"readmePath", "README.md"}}));
}

TEST_F(ContentTest, BadPageListsAreRefusedAndTheOldListStays) {
    // A good list is stored first, so that the last check can tell whether a refused one overwrote
    // it.
    ASSERT_EQ(api.post(base + "/pages", {{"pages", {page("a.md", "h")}}}).status, 200);
    // Brace depth decides the JSON type: a list made only of pairs that start with a string
    // becomes an object, and one more pair of braces wraps it in an array. The last case has a
    // valid empty page list and only its config is wrong, so storing pages before checking config
    // would wipe the old list.
    const json bad[] = {
        json::object(),
        {{"pages", "a.md"}},
        {{"pages", {1}}},
        {{"pages", {{{"title", "no path"}}}}},
        {{"pages", {page("../a.md", "h")}}},
        {{"pages", {{{"filePath", "a.md"}, {"order", "first"}}}}},
        {{"config", "x"}, {"pages", json::array()}},
    };
    for (const auto& body : bad) {
        SCOPED_TRACE(body.dump());
        auto a = api.post(base + "/pages", body);
        EXPECT_EQ(a.status, 400) << a.raw;
        EXPECT_EQ(a.body["success"], false);
    }
    EXPECT_EQ(api.get(base + "/pages").body["pages"][0]["filePath"], "a.md");
}

TEST_F(ContentTest, TheAssetRegisterIsReplacedAndEntriesDeletedWithTheirFiles) {
    // Both files really exist in storage, so the deletion below has something to remove besides
    // the register entries.
    ASSERT_EQ(api.upload(id, "docs/a b.png", "A").status, 200);
    ASSERT_EQ(api.upload(id, "docs/img/c.png", "C").status, 200);
    auto registered = api.post(base + "/assets", {{"assets",
                                                   {{{"contentType", "image/png"},
                                                     {"hash", "ha"},
                                                     {"path", "docs/a b.png"},
                                                     {"size", 1},
                                                     {"storageUrl", "u1"}},
                                                    {{"contentType", "image/png"},
                                                     {"hash", "hc"},
                                                     {"path", "docs/img/c.png"},
                                                     {"size", 1},
                                                     {"storageUrl", "u2"}}}}});
    ASSERT_EQ(registered.status, 200) << registered.raw;
    // Here auto makes a copy, which is needed because the answer it is taken from is a temporary.
    auto listed = api.get(base + "/assets").body["assets"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["path"], "docs/a b.png");
    EXPECT_EQ(listed[1]["hash"], "hc");
    EXPECT_EQ(listed[1]["size"], 1);
    EXPECT_EQ(listed[1]["storageUrl"], "u2");
    EXPECT_EQ(listed[1]["contentType"], "image/png");

    // One request names both entries by repeating the parameter. The values are form-encoded:
    // "docs%2Fa+b.png" is "docs/a b.png".
    auto deleted = api.del(base + "/assets?paths=docs%2Fa+b.png&paths=docs%2Fimg%2Fc.png");
    ASSERT_EQ(deleted.status, 200) << deleted.raw;
    EXPECT_EQ(api.get(base + "/assets").body["assets"], json::array());
    // Only register entries were named in the request, yet the uploaded files are gone too.
    EXPECT_EQ(platform.state(id)["files"], json::array());

    // The encoded slash must be decoded before the path check: this value is "../x".
    EXPECT_EQ(api.del(base + "/assets?paths=..%2Fx").status, 400);
    EXPECT_EQ(api.post(base + "/assets", {{"assets", {{{"path", "a"}, {"size", -1}}}}}).status,
              400);
    // An explicit null is refused, not taken as an empty list that would clear the register.
    EXPECT_EQ(api.post(base + "/assets", {{"assets", nullptr}}).status, 400);
}

TEST_F(ContentTest, TheApiSpecIsAttachedReadAndDetached) {
    // Without a specification the answer is 404, not a 200 with an empty record.
    auto none = api.get(base + "/apiSpec");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(none.body["success"], false);

    json spec = {{"filePath", "api/openapi.yaml"},
                 {"format", "openapi"},
                 {"hash", "abc"},
                 {"size", 42},
                 {"storageUrl", "http://s/api/openapi.yaml"}};
    auto attached = api.post(base + "/apiSpec", spec);
    ASSERT_EQ(attached.status, 200) << attached.raw;
    auto got = api.get(base + "/apiSpec");
    ASSERT_EQ(got.status, 200);
    // The sent fields must come back unchanged. The update time is checked apart because the
    // server adds it.
    for (const char* key : {"filePath", "format", "hash", "size", "storageUrl"})
        EXPECT_EQ(got.body["apiSpec"][key], spec[key]) << key;
    EXPECT_TRUE(std::string(got.body["apiSpec"]["updatedAt"]).ends_with("Z"));

    // The refused write must leave the attached specification alone: the delete that follows still
    // finds one.
    EXPECT_EQ(api.post(base + "/apiSpec", {{"filePath", "x"}, {"size", "big"}}).status, 400);
    EXPECT_EQ(api.del(base + "/apiSpec").status, 200);
    EXPECT_EQ(api.del(base + "/apiSpec").status, 404);
    EXPECT_EQ(api.get(base + "/apiSpec").status, 404);
}

// Each list names a validator that every write to the service's pages,
// assets or API specification changes; the current one is answered 304 with
// no list, an older one with the whole list.
TEST_F(ContentTest, ListValidatorsChangeWithEveryWrite) {
    const json asset = {{"contentType", "image/png"},
                        {"hash", "ha"},
                        {"path", "i.png"},
                        {"size", 1},
                        {"storageUrl", "u"}};
    const json spec = {{"filePath", "api.yaml"}, {"hash", "abc"}, {"storageUrl", "http://s/api"}};
    struct Write {
        const char* name;
        std::function<Answer()> run;
    };
    // The writes run in this order on one service, and each must answer 200, so the deletion and
    // the detaching rely on the entry before them. Sending the same page list again counts as a
    // write too: a validator computed only from the sent list would not change there.
    const Write writes[] = {
        {"page list",
         [&] {
             return api.post(base + "/pages", {{"pages", {page("a.md", "h")}}});
         }},
        {"same page list again",
         [&] {
             return api.post(base + "/pages", {{"pages", {page("a.md", "h")}}});
         }},
        {"page config",
         [&] {
             return api.post(base + "/pages", {{"config", {{"readmePath", "a.md"}}},
                                               {"pages", {page("a.md", "h")}}});
         }},
        {"asset register",
         [&] {
             return api.post(base + "/assets", {{"assets", {asset}}});
         }},
        {"asset deletion", [&] { return api.del(base + "/assets?paths=i.png"); }},
        {"spec attached", [&] { return api.post(base + "/apiSpec", spec); }},
        {"spec detached", [&] { return api.del(base + "/apiSpec"); }},
    };
    // Collects the validators of both lists over all states: two at the start and two more after
    // each write.
    std::vector<std::string> seen;
    for (const char* list : {"/pages", "/assets"}) {
        Answer first = api.get(base + list);
        ASSERT_FALSE(first.etag.empty()) << list;
        seen.push_back(first.etag);
        Answer unchanged = api.getUnlessMatch(base + list, first.etag);
        EXPECT_EQ(unchanged.status, 304) << list;
        // A 304 has no body but repeats the validator, so the client can go on using the one it
        // holds.
        EXPECT_EQ(unchanged.raw, "") << list;
        EXPECT_EQ(unchanged.etag, first.etag) << list;
    }
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        // Both lists are read before each write because a write to one must change the validator
        // of the other as well. The index i below pairs these entries with the lists: 0 is pages,
        // 1 is assets.
        std::vector<std::string> before = {api.get(base + "/pages").etag,
                                           api.get(base + "/assets").etag};
        ASSERT_EQ(write.run().status, 200);
        std::vector<std::string> now;
        int i = 0;
        for (const char* list : {"/pages", "/assets"}) {
            Answer full = api.get(base + list);
            EXPECT_NE(full.etag, before[i]) << list;
            // Nor does any validator of an earlier state come back.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), full.etag), 0) << list;
            now.push_back(full.etag);
            // The validator held before the write never hides it.
            Answer stale = api.getUnlessMatch(base + list, before[i]);
            EXPECT_EQ(stale.status, 200) << list;
            EXPECT_EQ(stale.raw, full.raw) << list;
            EXPECT_EQ(api.getUnlessMatch(base + list, full.etag).status, 304) << list;
            ++i;
        }
        // The new validators are added only after both lists were checked. Added inside the loop,
        // the pages validator would fail the assets check if the two lists share one value.
        seen.insert(seen.end(), now.begin(), now.end());
    }
}

TEST(JsonBodyLimit, IsSeparateFromTheUploadLimit) {
    PlatformLauncher platform({"--max-json-body", "4K"});
    PlatformClient api{platform, platform.token()};
    // Only the base path is kept. The upload at the end cuts the id back out of it, as the part
    // after the last slash.
    std::string base = "/api/services/" + api.createService("limits", "org-1");
    // The size is that of the hash alone, and the rest of the JSON adds a little: 3000 stays under
    // the 4K limit of 4096 bytes, 5000 is over it.
    auto pagesOfSize = [](std::size_t bytes) {
        return json{{"pages", {page("a.md", std::string(bytes, 'h'))}}};
    };
    EXPECT_EQ(api.post(base + "/pages", pagesOfSize(3000)).status, 200);
    auto tooLarge = api.post(base + "/pages", pagesOfSize(5000));
    EXPECT_EQ(tooLarge.status, 413) << tooLarge.raw;
    EXPECT_EQ(tooLarge.body["success"], false);
    // Uploads are streamed to disk: only the general limit applies.
    EXPECT_EQ(
        api.upload(base.substr(base.rfind('/') + 1), "big.bin", std::string(64 * 1024, 'x')).status,
        200);
}

}  // namespace
}  // namespace velto::test
