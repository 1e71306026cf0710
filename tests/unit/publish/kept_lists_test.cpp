// The kept lists come back exactly as they were sent, and only for the
// service they were sent for: a file cut short, altered or of another
// service keeps nothing, so a run then asks for the whole lists.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "publish/hash_cache.hpp"
#include "support/temp_dir.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;

const api::KeptList kPages{"\"4.17\"", "{\"success\":true,\"pages\":[\n\t{\"a\":1}]}"};
const api::KeptList kAssets{"\"4.17\"", ""};

std::string written(const std::string& service) {
    test::TempDir dir;
    fs::path file = dir.path() / "lists";
    KeptLists lists = KeptLists::Load(file, service);
    *lists.pages() = kPages;
    *lists.assets() = kAssets;
    EXPECT_TRUE(lists.save());
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KeptLists, ComeBackAsSentForTheirServiceOnly) {
    const std::string good = written("svc-1");
    std::string flipped = good;
    flipped[flipped.find("pages\":[") + 3] ^= 1;
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    };
    const Case cases[] = {
        {"as written", good, true},
        {"another service", written("svc-2"), false},
        {"cut short", good.substr(0, good.size() / 2), false},
        {"last byte missing", good.substr(0, good.size() - 1), false},
        {"a byte altered", flipped, false},
        {"another format", "velto kept lists 0" + good.substr(good.find('\n')), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        fs::path file = dir.path() / "lists";
        std::ofstream(file, std::ios::binary) << c.text;
        KeptLists lists = KeptLists::Load(file, "svc-1");
        ASSERT_TRUE(lists.enabled()) << c.name;
        if (c.kept) {
            EXPECT_EQ(*lists.pages(), kPages) << c.name;
            EXPECT_EQ(*lists.assets(), api::KeptList{}) << c.name;
        } else {
            EXPECT_EQ(*lists.pages(), api::KeptList{}) << c.name;
        }
    }
}

}  // namespace
}  // namespace velto::publish
