// A page's remembered rewrite is reused while its own bytes and what its
// links lead to are unchanged: a change elsewhere in the project (a new
// image, a page added or removed) reads only the pages whose links lead
// there, and a reused text is always the one a fresh rewrite would make.
#include "publish/page_texts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "publish/compare.hpp"
#include "publish/hash_cache.hpp"
#include "publish/links.hpp"
#include "support/temp_dir.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;

// Each page as the project holds it; the ones a case adds or removes are
// listed apart.
const std::map<std::string, std::string> kPages = {
    {"docs/plain.md", "# Plain\n\nNo link at all.\n"},
    {"docs/shows-logo.md", "# Logo\n\n![logo](img/logo.png)\n"},
    {"docs/shows-new.md", "# New\n\n![new](img/new.png)\n"},
    {"docs/to-other.md", "# To other\n\nSee [other][o].\n\n[o]: other.md\n"},
    {"docs/to-later.md", "# To later\n\nSee [later][l].\n\n[l]: later.md\n"},
    {"docs/to-guide.md", "# To guide\n\nSee <a href=\"guide/\">the guide</a>.\n"},
    {"docs/guide/usage.md", "# Usage\n"},
    {"docs/other.md", "# Other\n"},
    {"docs/later.md", "# Later\n"},
    {"docs/guide/index.md", "# Guide\n"},
};

// What the platform and the project hold in one run.
struct State {
    std::set<std::string> pages;
    PathMap urls;    // stored asset path to storage URL
    PathMap hashes;  // stored asset path to content hash
};

const State kBefore = {
    {"docs/plain.md", "docs/shows-logo.md", "docs/shows-new.md", "docs/to-other.md",
     "docs/to-later.md", "docs/to-guide.md", "docs/guide/usage.md", "docs/other.md"},
    {{"docs/img/logo.png", "https://store/logo"}},
    {{"docs/img/logo.png", "11111111111111111111111111111111"}},
};

class PageTextsCacheTest : public ::testing::Test {
protected:
    test::TempDir project;
    test::TempDir cacheDir;
    fs::path cacheFile = cacheDir.path() / "project.hashes";
    // Ahead of the files' times, so that what is remembered is not racy.
    std::chrono::system_clock::time_point later =
        std::chrono::system_clock::now() + std::chrono::seconds(3);

    void SetUp() override {
        for (const auto& [path, text] : kPages) project.write(path, text);
    }

    RewriteInputs inputsFor(const State& state) const {
        RewriteInputs inputs;
        inputs.slug = "svc";
        inputs.readmePath = "README.md";
        inputs.firstStorageUrls = state.urls;
        inputs.storageUrls = state.urls;
        inputs.assetHashes = state.hashes;
        inputs.site =
            LinkSite::forFolder(project.path().string(), "docs", markdown::SiteRoot::Project);
        for (const std::string& page : state.pages) inputs.site.addPage(page);
        return inputs;
    }

    // Read the state's pages as a publish does, with the platform holding
    // `remote` (path to hash); the pages by path.
    std::map<std::string, LocalPage> read(const State& state, const HashCache& cache,
                                          const std::map<std::string, std::string>& remote) {
        std::vector<PageJob> jobs;
        for (const std::string& page : state.pages)
            jobs.push_back({{(project.path() / page).string(), page, std::nullopt, false}, false});
        std::vector<api::PageRecord> records;
        for (const auto& [path, hash] : remote) records.push_back({path, "", 0, "", hash, {}});
        const RemotePageIndex index(records);
        const RewriteInputs inputs = inputsFor(state);
        std::vector<LocalPage> pages;
        EXPECT_FALSE(readPages(jobs, {inputs, cache, &index, false}, pages));
        std::map<std::string, LocalPage> byPath;
        for (LocalPage& page : pages) byPath.emplace(page.page.FilePath, std::move(page));
        return byPath;
    }

    // The cache of the latest publish, which its pages' entries point into.
    HashCache cache;

    // One cached publish: read, then remember what was read and save.
    std::map<std::string, LocalPage> publish(const State& state,
                                             const std::map<std::string, std::string>& remote) {
        cache = HashCache::Load(cacheFile, project.path().string());
        cache.setPageInputs(rewriteInputsDigest(inputsFor(state), project.path().string()).value());
        auto pages = read(state, cache, remote);
        for (auto& [path, page] : pages) {
            if (page.cached)
                cache.keep(CacheKind::Page, *page.cached);
            else
                cache.remember(CacheKind::Page, page.diskPath,
                               {*page.identity, page.hash, page.size, false, page.destinations,
                                page.destinationsDigest},
                               later);
        }
        EXPECT_TRUE(cache.save(later));
        return pages;
    }

    static std::map<std::string, std::string> hashesOf(
        const std::map<std::string, LocalPage>& pages) {
        std::map<std::string, std::string> out;
        for (const auto& [path, page] : pages) out[path] = page.hash;
        return out;
    }
};

TEST_F(PageTextsCacheTest, AChangeReadsOnlyThePagesWhoseLinksLeadToIt) {
    struct Case {
        const char* name;
        void (*change)(State&);
        std::set<std::string> read;
    };
    const Case cases[] = {
        {"nothing changed", [](State&) {}, {}},
        {"an image added",
         [](State& s) {
             s.urls["docs/img/new.png"] = "https://store/new";
             s.hashes["docs/img/new.png"] = "22222222222222222222222222222222";
         },
         {"docs/shows-new.md"}},
        {"a linked image changed",
         [](State& s) { s.hashes["docs/img/logo.png"] = "33333333333333333333333333333333"; },
         {"docs/shows-logo.md"}},
        {"a linked image stored elsewhere",
         [](State& s) { s.urls["docs/img/logo.png"] = "https://store/logo-2"; },
         {"docs/shows-logo.md"}},
        {"a linked page deleted",
         [](State& s) { s.pages.erase("docs/other.md"); },
         {"docs/to-other.md"}},
        {"a linked page created",
         [](State& s) { s.pages.insert("docs/later.md"); },
         {"docs/to-later.md", "docs/later.md"}},
        {"a linked folder given an index page",
         [](State& s) { s.pages.insert("docs/guide/index.md"); },
         {"docs/to-guide.md", "docs/guide/index.md"}},
    };
    for (const Case& c : cases) {
        fs::remove(cacheFile);
        // The platform holds what the first publish made.
        const auto remote = hashesOf(publish(kBefore, {}));
        State after = kBefore;
        c.change(after);
        const auto pages = publish(after, remote);

        std::set<std::string> read;
        for (const auto& [path, page] : pages)
            if (!page.cached) read.insert(path);
        EXPECT_EQ(read, c.read) << c.name;
        // Whatever was reused is what a rewrite without the cache makes.
        EXPECT_EQ(hashesOf(pages), hashesOf(this->read(after, HashCache(), remote))) << c.name;
    }
}

// Storing a new image gives new final texts to the pages that show it
// alone: the others are not read again (their files are gone by then, so
// reading one would fail), whether they were read or the cache vouched.
TEST_F(PageTextsCacheTest, StoringAnImageRereadsOnlyThePagesThatShowIt) {
    for (const bool cached : {false, true}) {
        fs::remove(cacheFile);
        for (const auto& [path, text] : kPages) project.write(path, text);
        const auto remote = hashesOf(publish(kBefore, {}));
        auto pages = cached ? publish(kBefore, remote) : read(kBefore, HashCache(), remote);
        ASSERT_EQ(pages.at("docs/plain.md").cached != nullptr, cached);
        for (const auto& [path, text] : kPages)
            if (path != "docs/shows-new.md") fs::remove(project.path() / path);

        RewriteInputs inputs = inputsFor(kBefore);
        inputs.storageUrls["docs/img/new.png"] = "https://store/new";
        inputs.assetHashes["docs/img/new.png"] = "22222222222222222222222222222222";
        inputs.assetsStored = true;
        std::vector<api::PageRecord> records;
        for (const auto& [path, hash] : remote) records.push_back({path, "", 0, "", hash, {}});
        const RemotePageIndex index(records);
        std::vector<LocalPage*> all;
        for (auto& [path, page] : pages) all.push_back(&page);
        const auto failed = refreshFinalHashes(all, index, inputs);
        EXPECT_FALSE(failed) << (failed ? failed->error.text() : "");

        for (const auto& [path, page] : pages) {
            if (path == "docs/shows-new.md") {
                EXPECT_NE(page.hash, remote.at(path)) << cached;
                EXPECT_EQ(page.hash,
                          util::ComputeMD5String(finalPage(inputs, page).value().Markdown).value())
                    << cached;
            } else {
                EXPECT_EQ(page.hash, remote.at(path)) << path << " " << cached;
            }
        }
    }
}

}  // namespace
}  // namespace velto::publish
