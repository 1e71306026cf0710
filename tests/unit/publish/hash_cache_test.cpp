// The hash cache only ever saves work: an entry is found only for the very
// file version it was made for, entries a coarse clock could not tell apart
// from a later edit vouch for nothing, a damaged or foreign file is ignored,
// and a cache someone else could write is not used at all.
#include "publish/hash_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/file_system.hpp"
#include "util/path_text.hpp"
#include "util/sys_error.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr std::int64_t kWriteSecond = 1'800'000'000;
const system_clock::time_point kNow =
    system_clock::time_point(seconds(kWriteSecond)) + std::chrono::milliseconds(400);
const std::string kHash = "0123456789abcdef0123456789abcdef";
const std::string kProject = "/home/me/project";

util::FileIdentity identity(std::int64_t modified) {
    return {120, modified, 5, modified, 7, 2049, 4242};
}

class HashCacheTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path file = HashCache::FileFor(dir.path() / "velto", kProject).value();

    HashCache load() { return HashCache::Load(file, kProject); }
};

// The platform's lists are kept byte for byte with their validators, for the
// service they came from only, and a run that learns nothing new about them
// writes nothing.
TEST_F(HashCacheTest, KeepsThePlatformsListsOfOneService) {
    const api::KeptList pages{"\"4.17\"", "{\"pages\":[\n\t{\"a\":\"lists\\tx\"}]}"};
    const api::KeptList assets{"\"4.17\"", "{\"assets\":[]}"};
    {
        HashCache cache = load();
        ASSERT_NE(cache.keptPages("svc-1"), nullptr);
        EXPECT_EQ(*cache.keptPages("svc-1"), api::KeptList{});
        *cache.keptPages("svc-1") = {pages.etag, pages.body, true};
        *cache.keptAssets("svc-1") = {assets.etag, assets.body, true};
        cache.remember(CacheKind::Asset, "/p/a.png", {identity(kWriteSecond - 10), kHash, 0}, kNow);
        ASSERT_TRUE(cache.save(kNow));
    }
    HashCache again = load();
    EXPECT_EQ(*again.keptPages("svc-1"), pages);
    EXPECT_EQ(*again.keptAssets("svc-1"), assets);
    // The entries are read as ever beside the lists.
    EXPECT_NE(again.find(CacheKind::Asset, "/p/a.png", identity(kWriteSecond - 10)), nullptr);
    const auto written = fs::last_write_time(file);
    fs::last_write_time(file, written - std::chrono::hours(1));
    ASSERT_TRUE(again.save(kNow));
    EXPECT_EQ(fs::last_write_time(file), written - std::chrono::hours(1)) << "written again";

    HashCache other = load();
    EXPECT_EQ(*other.keptPages("svc-2"), api::KeptList{});
    ASSERT_TRUE(other.save(kNow));
    EXPECT_EQ(*load().keptPages("svc-1"), api::KeptList{});
    EXPECT_EQ(HashCache().keptPages("svc-1"), nullptr);
}

TEST_F(HashCacheTest, FindsAnEntryOnlyForTheSameFileVersion) {
    HashCache cache = load();
    cache.setPageInputs("inputs-1");
    const util::FileIdentity old = identity(kWriteSecond - 10);
    cache.remember(CacheKind::Asset, "/p/docs/a.png", {old, kHash, 0}, kNow);
    cache.remember(CacheKind::Page, "/p/docs/a.md", {old, kHash, 77}, kNow);
    ASSERT_TRUE(cache.save(kNow));

    HashCache again = load();
    again.setPageInputs("inputs-1");
    const CachedHash* asset = again.find(CacheKind::Asset, "/p/docs/a.png", old);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->hash, kHash);
    const CachedHash* page = again.find(CacheKind::Page, "/p/docs/a.md", old);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->size, 77);
    // The kinds are apart: a page is not an asset of the same path.
    EXPECT_EQ(again.find(CacheKind::Page, "/p/docs/a.png", old), nullptr);

    struct Case {
        const char* name;
        void (*change)(util::FileIdentity&);
    };
    const Case changes[] = {
        {"size", [](util::FileIdentity& i) { ++i.size; }},
        {"modification nanoseconds", [](util::FileIdentity& i) { ++i.modifiedNanoseconds; }},
        {"change time (touched back)", [](util::FileIdentity& i) { ++i.changedSeconds; }},
        {"change nanoseconds", [](util::FileIdentity& i) { ++i.changedNanoseconds; }},
        {"file number (replaced)", [](util::FileIdentity& i) { ++i.file; }},
        {"volume", [](util::FileIdentity& i) { ++i.volume; }},
    };
    for (const Case& c : changes) {
        util::FileIdentity changed = old;
        c.change(changed);
        EXPECT_EQ(again.find(CacheKind::Asset, "/p/docs/a.png", changed), nullptr) << c.name;
    }

    // Pages rewritten with other inputs (another asset list, slug or README)
    // are made afresh.
    HashCache otherInputs = load();
    otherInputs.setPageInputs("inputs-2");
    EXPECT_EQ(otherInputs.find(CacheKind::Page, "/p/docs/a.md", old), nullptr);
    EXPECT_NE(otherInputs.find(CacheKind::Asset, "/p/docs/a.png", old), nullptr);
}

TEST_F(HashCacheTest, EntriesChangedInTheSecondOfTheWriteAreCheckedAgain) {
    HashCache cache = load();
    const util::FileIdentity settled = identity(kWriteSecond - 1);
    util::FileIdentity modifiedNow = identity(kWriteSecond - 1);
    modifiedNow.modifiedSeconds = kWriteSecond;
    util::FileIdentity changedNow = identity(kWriteSecond - 1);
    changedNow.changedSeconds = kWriteSecond;
    cache.remember(CacheKind::Asset, "settled", {settled, kHash, 0}, kNow);
    cache.remember(CacheKind::Asset, "modified", {modifiedNow, kHash, 0}, kNow);
    cache.remember(CacheKind::Asset, "changed", {changedNow, kHash, 0}, kNow);
    ASSERT_TRUE(cache.save(kNow));

    HashCache again = load();
    EXPECT_NE(again.find(CacheKind::Asset, "settled", settled), nullptr);
    EXPECT_EQ(again.find(CacheKind::Asset, "modified", modifiedNow), nullptr);
    EXPECT_EQ(again.find(CacheKind::Asset, "changed", changedNow), nullptr);
}

// The unsafe window opens when the file is read, not when the cache is
// written: a run can take seconds between the two, and an edit made in the
// same tick as the read keeps the identity on a file system with coarse
// times. Every case here is saved two seconds after its read.
TEST_F(HashCacheTest, EntriesReadWithinAGrainOfTheirTimesAreRacyUntilReadAgain) {
    using std::chrono::milliseconds;
    const system_clock::time_point second = system_clock::time_point(seconds(kWriteSecond));
    struct Case {
        const char* name;
        util::FileIdentity identity;
        system_clock::time_point readAt;
        bool trusted;
    };
    auto times = [](std::int64_t modified, std::int64_t modifiedNs, std::int64_t changed,
                    std::int64_t changedNs) {
        return util::FileIdentity{120, modified, modifiedNs, changed, changedNs, 2049, 4242};
    };
    const std::int64_t w = kWriteSecond;
    const Case cases[] = {
        // Whole seconds: the file system may keep one or two of them.
        {"whole seconds, the second of the read", times(w, 0, w, 0), second + milliseconds(300),
         false},
        {"whole seconds, the second before", times(w - 1, 0, w - 1, 0), second + milliseconds(300),
         false},
        {"whole seconds, two before", times(w - 2, 0, w - 2, 0), second + milliseconds(300), true},
        {"whole seconds, exactly two before", times(w - 2, 0, w - 2, 0), second, true},
        // Fine times: a second of room.
        {"fine times, half a second before", times(w - 1, 800'000'000, w - 1, 800'000'000),
         second + milliseconds(300), false},
        {"fine times, over a second before", times(w - 1, 200'000'000, w - 1, 200'000'000),
         second + milliseconds(300), true},
        {"only the change time is recent", times(w - 10, 5, w, 100), second + milliseconds(300),
         false},
        {"only the modification time is recent", times(w, 100, w - 10, 5),
         second + milliseconds(300), false},
    };
    for (const Case& c : cases) {
        fs::remove(file);
        HashCache cache = load();
        cache.remember(CacheKind::Asset, "/p/a.png", {c.identity, kHash, 0}, c.readAt);
        ASSERT_TRUE(cache.save(c.readAt + seconds(2))) << c.name;
        // A racy entry is kept, so the file says what was seen of it.
        EXPECT_NE(test::ReadFile(file).find("/p/a.png"), std::string::npos) << c.name;
        HashCache next = load();
        EXPECT_EQ(next.find(CacheKind::Asset, "/p/a.png", c.identity) != nullptr, c.trusted)
            << c.name;
        // Read again later, the same file version is vouched for.
        next.remember(CacheKind::Asset, "/p/a.png", {c.identity, kHash, 0}, c.readAt + seconds(3));
        ASSERT_TRUE(next.save(c.readAt + seconds(4))) << c.name;
        EXPECT_NE(load().find(CacheKind::Asset, "/p/a.png", c.identity), nullptr) << c.name;
    }
}

TEST_F(HashCacheTest, DamagedOrForeignFilesAreIgnoredAndWrittenAfresh) {
    HashCache cache = load();
    const util::FileIdentity old = identity(kWriteSecond - 10);
    cache.remember(CacheKind::Asset, "/p/a.png", {old, kHash, 0}, kNow);
    ASSERT_TRUE(cache.save(kNow));
    const std::string good = test::ReadFile(file);

    struct Case {
        const char* name;
        std::string text;
    };
    std::string flipped = good;
    flipped[good.find(kHash) + 3] = 'f';
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"a byte changed", flipped},
        {"empty", ""},
        {"not ours", "{\"some\": \"json\"}\n"},
    };
    for (const Case& c : cases) {
        fs::remove(file);
        dir.write(fs::relative(file, dir.path()).string(), c.text);
        HashCache damaged = load();
        EXPECT_EQ(damaged.find(CacheKind::Asset, "/p/a.png", old), nullptr) << c.name;
        damaged.remember(CacheKind::Asset, "/p/a.png", {old, kHash, 0}, kNow);
        ASSERT_TRUE(damaged.save(kNow)) << c.name;
        EXPECT_EQ(test::ReadFile(file), good) << c.name;
    }

    // The same file read for another project folder is foreign.
    HashCache other = HashCache::Load(file, "/home/me/other");
    EXPECT_EQ(other.find(CacheKind::Asset, "/p/a.png", old), nullptr);
}

// The file is a header (magic, byte order, version, body size, checksum) and
// the body it describes. A file of another version or byte order, with a
// body longer or shorter than the header says, or in the text of earlier
// versions, is ignored as a whole even when its checksum fits.
TEST_F(HashCacheTest, FilesOfAnotherLayoutAreIgnored) {
    const util::FileIdentity old = identity(kWriteSecond - 10);
    HashCache cache = load();
    cache.remember(CacheKind::Asset, "/p/a.png", {old, kHash, 0}, kNow);
    ASSERT_TRUE(cache.save(kNow));
    const std::string good = test::ReadFile(file);
    constexpr std::size_t kHeader = 32;
    // The file with its checksum made to fit again.
    auto sealed = [&](std::string text) {
        const std::string_view body = std::string_view(text).substr(std::min(kHeader, text.size()));
        const std::uint64_t size = body.size();
        const std::uint64_t sum = CacheChecksum(body);
        if (text.size() >= kHeader) {
            std::memcpy(text.data() + 16, &size, 8);
            std::memcpy(text.data() + 24, &sum, 8);
        }
        return text;
    };
    auto withWord = [&](std::size_t at, std::uint32_t value) {
        std::string text = good;
        std::memcpy(text.data() + at, &value, 4);
        return sealed(text);
    };
    ASSERT_NE(load().find(CacheKind::Asset, "/p/a.png", old), nullptr);
    ASSERT_EQ(sealed(good), good);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"next version", withWord(12, 6)},
        {"previous version", withWord(12, 4)},
        {"earlier version", withWord(12, 3)},
        {"other byte order", withWord(8, 0x04030201)},
        {"body size off by one",
         [&] {
             std::string text = good;
             text[16] = static_cast<char>(text[16] + 1);
             return text;
         }()},
        {"a byte more", sealed(good + "x")},
        {"entry cut short", sealed(good.substr(0, good.size() - 3))},
        {"header cut short", good.substr(0, kHeader - 1)},
        {"text of version 3", "velto hash cache 3\nproject\t" + kProject + "\npages\t\n"},
    };
    for (const Case& c : cases) {
        fs::remove(file);
        dir.write(fs::relative(file, dir.path()).string(), c.text);
        EXPECT_EQ(load().find(CacheKind::Asset, "/p/a.png", old), nullptr) << c.name;
    }
}

// Whoever can write the cache decides which edits a publish skips: a folder
// or file that is not the user's own, or that others may write, is neither
// read nor written. Who owns what is told through the seam.
TEST_F(HashCacheTest, ACacheSomeoneElseCouldWriteIsNeitherReadNorWritten) {
    const util::FileIdentity old = identity(kWriteSecond - 10);
    {
        HashCache cache = load();
        cache.remember(CacheKind::Asset, "/p/a.png", {old, kHash, 0}, kNow);
        ASSERT_TRUE(cache.save(kNow));
    }
    const std::string written = test::ReadFile(file);
    const fs::path folder = file.parent_path();
    // Who owns `foreign`, as the seam tells; every other path as it is.
    auto pretend = [](fs::path foreign, util::FileOwnership as) -> HashCache::OwnershipCheck {
        return [foreign, as](const fs::path& path) -> Result<util::FileOwnership> {
            if (path == foreign) return as;
            return util::OwnershipOf(path);
        };
    };
    struct Case {
        const char* name;
        fs::path path;
        util::FileOwnership ownership;
        std::string refusal;
    };
    const std::string f = util::PathToUtf8(folder);
    const std::string c = util::PathToUtf8(file);
    const Case cases[] = {
        {"folder of another user", folder, {false, false}, f + " is owned by another user"},
        {"folder others may write", folder, {true, true}, f + " can be written by others"},
        {"file of another user", file, {false, false}, c + " is owned by another user"},
        {"file others may write", file, {true, true}, c + " can be written by others"},
    };
    for (const Case& k : cases) {
        HashCache cache = HashCache::Load(file, kProject, pretend(k.path, k.ownership));
        EXPECT_FALSE(cache.enabled()) << k.name;
        ASSERT_TRUE(cache.refusal()) << k.name;
        EXPECT_EQ(cache.refusal()->text(), k.refusal);
        EXPECT_EQ(cache.find(CacheKind::Asset, "/p/a.png", old), nullptr) << k.name;
        cache.remember(CacheKind::Asset, "/p/b.png", {old, kHash, 0}, kNow);
        EXPECT_TRUE(cache.save(kNow)) << k.name;
        EXPECT_EQ(test::ReadFile(file), written) << k.name;
    }

    // A folder that someone else makes between the first look and the read
    // is not read from.
    int looks = 0;
    HashCache raced =
        HashCache::Load(file, kProject, [&](const fs::path& path) -> Result<util::FileOwnership> {
            if (path != folder) return util::OwnershipOf(path);
            if (looks++ == 0) return Fail(util::SysError("stat", f, ENOENT));
            return util::FileOwnership{false, false};
        });
    ASSERT_TRUE(raced.refusal());
    EXPECT_EQ(raced.refusal()->text(), f + " is owned by another user");
    EXPECT_EQ(raced.find(CacheKind::Asset, "/p/a.png", old), nullptr);

    // A folder that someone else takes over between the read and the write
    // is not written into either.
    bool taken = false;
    HashCache cache =
        HashCache::Load(file, kProject, [&](const fs::path& path) -> Result<util::FileOwnership> {
            if (taken && path == folder) return util::FileOwnership{false, false};
            return util::OwnershipOf(path);
        });
    ASSERT_NE(cache.find(CacheKind::Asset, "/p/a.png", old), nullptr);
    ASSERT_FALSE(cache.refusal());
    cache.remember(CacheKind::Asset, "/p/b.png", {old, kHash, 0}, kNow);
    taken = true;
    Status saved = cache.save(kNow);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), f + " is owned by another user");
    EXPECT_EQ(test::ReadFile(file), written);
}

TEST_F(HashCacheTest, WritesOnlyWhenSomethingChanged) {
    const util::FileIdentity old = identity(kWriteSecond - 10);
    auto run = [&](const std::string& hash) {
        HashCache cache = load();
        cache.remember(CacheKind::Asset, "/p/a.png", {old, hash, 0}, kNow);
        EXPECT_TRUE(cache.save(kNow));
        return util::IdentifyFile(file);
    };
    auto first = run(kHash);
    ASSERT_TRUE(first);
    // An atomic replace gives the file a new number.
    auto unchanged = run(kHash);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->file, first->file);
    auto changed = run("fedcba9876543210fedcba9876543210");
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->file, first->file);

    // What a run remembers is weighed against what was read, whatever the
    // order: an entry changed and then remembered as it was read again
    // writes nothing; one left out (a deleted file) is dropped.
    const std::string other = "fedcba9876543210fedcba9876543210";
    HashCache both = load();
    both.remember(CacheKind::Asset, "/p/a.png", {old, other, 0}, kNow);  // as read
    both.remember(CacheKind::Asset, "/p/b.png", {old, kHash, 0}, kNow);
    ASSERT_TRUE(both.save(kNow));
    struct Step {
        const char* path;
        const std::string* hash;
    };
    const std::vector<std::pair<std::vector<Step>, bool>> cases = {
        {{{"/p/a.png", &other}, {"/p/b.png", &kHash}}, false},
        {{{"/p/a.png", &kHash}, {"/p/a.png", &other}, {"/p/b.png", &kHash}}, false},
        {{{"/p/a.png", &other}, {"/p/a.png", &kHash}, {"/p/b.png", &kHash}}, true},
        {{{"/p/b.png", &kHash}}, true},
    };
    for (const auto& [steps, writes] : cases) {
        both = load();
        for (const auto& step : steps)
            both.remember(CacheKind::Asset, step.path, {old, *step.hash, 0}, kNow);
        const std::string expected = both.serialize(kNow).value();
        auto before = util::IdentifyFile(file);
        ASSERT_TRUE(both.save(kNow));
        auto after = util::IdentifyFile(file);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->file != before->file, writes) << steps.size() << " steps";
        // The file holds what the run knows, and reads back the same.
        EXPECT_EQ(load().serialize(kNow).value(), expected);
        // Leave the two entries of the first save for the next case.
        both = load();
        both.remember(CacheKind::Asset, "/p/a.png", {old, other, 0}, kNow);
        both.remember(CacheKind::Asset, "/p/b.png", {old, kHash, 0}, kNow);
        ASSERT_TRUE(both.save(kNow));
    }

    // A disabled cache finds nothing and writes nothing.
    HashCache none;
    EXPECT_EQ(none.find(CacheKind::Asset, "/p/a.png", old), nullptr);
    EXPECT_TRUE(none.save(kNow));
}

// A publish keeps what it found unchanged by the entry `find` gave; that
// counts as remembering the path with the same entry.
TEST_F(HashCacheTest, EntriesKeptAsFoundWriteOnlyWhatIsKept) {
    const util::FileIdentity old = identity(kWriteSecond - 10);
    auto seed = [&] {
        HashCache cache = load();
        cache.setPageInputs("inputs");
        cache.remember(CacheKind::Page, "/p/a.md", {old, kHash, 40}, kNow);
        cache.remember(CacheKind::Page, "/p/b.md", {old, kHash, 50}, kNow);
        ASSERT_TRUE(cache.save(kNow));
    };
    auto keepFound = [&](HashCache& cache, const char* path) {
        const CachedHash* found = cache.find(CacheKind::Page, path, old);
        ASSERT_NE(found, nullptr) << path;
        cache.keep(CacheKind::Page, *found);
        cache.keep(CacheKind::Page, *found);  // twice is once
    };
    seed();
    const std::string both = test::ReadFile(file);

    struct Case {
        std::vector<const char*> kept;
        system_clock::time_point now;
        bool writes;
    };
    const Case cases[] = {
        {{"/p/a.md", "/p/b.md"}, kNow, false},
        {{"/p/b.md"}, kNow, true},  // a.md's file is gone: dropped
        // A clock that went back puts the entries read in the second of
        // the write: they are not written again.
        {{"/p/a.md", "/p/b.md"}, kNow - seconds(10), true},
    };
    for (const Case& c : cases) {
        seed();
        HashCache cache = load();
        cache.setPageInputs("inputs");
        for (const char* path : c.kept) keepFound(cache, path);
        const std::string expected = cache.serialize(c.now).value();
        auto before = util::IdentifyFile(file);
        ASSERT_TRUE(cache.save(c.now));
        auto after = util::IdentifyFile(file);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(after->file != before->file, c.writes) << c.kept.size();
        EXPECT_EQ(test::ReadFile(file), c.writes ? expected : both) << c.kept.size();
    }
}

}  // namespace
}  // namespace velto::publish
