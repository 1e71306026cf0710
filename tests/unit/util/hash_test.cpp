#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "util/hash.hpp"
#include "util/path.hpp"

namespace velto::util {
namespace {

TEST(ComputeMD5String, KnownDigests) {
    EXPECT_EQ(ComputeMD5String("").value(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(ComputeMD5String("The quick brown fox jumps over the lazy dog").value(),
              "9e107d9d372bb6826bd81d3542a419d6");
}

// The token digest, which the platform's lock holders are named by.
TEST(ComputeSHA256String, KnownDigests) {
    EXPECT_EQ(ComputeSHA256String(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ComputeSHA256String("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Fed in pieces of any size, the digest is that of the whole: a million 'a',
// whose MD5 is published, cut at sizes around the 64-byte block.
TEST(Md5, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    const std::string million(1000000, 'a');
    for (std::size_t piece : {1u, 63u, 64u, 65u, 4096u, 1000000u}) {
        Md5 md5 = Md5::Create().value();
        for (std::size_t at = 0; at < million.size(); at += piece)
            md5.update(std::string_view(million).substr(at, piece));
        EXPECT_EQ(md5.hexDigest(), "7707d6ae4e027c70eea2a935c2296f21") << piece;
    }
}

// File and text hashing agree across the chunk boundary of the file reader.
TEST(ComputeFileHash, MatchesTextHashAcrossChunkSizes) {
    test::TempDir dir;
    for (std::size_t size : {0u, 1u, 262143u, 262144u, 262145u, 1000000u}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
        auto path = dir.write("f.bin", bytes);
        auto hash = ComputeFileHash(path);
        ASSERT_TRUE(hash) << hash.error().text();
        EXPECT_EQ(*hash, ComputeMD5String(bytes).value()) << size;
    }
}

TEST(ComputeFileHash, MissingFileFailsWithOpenFailure) {
    test::TempDir dir;
    auto hash = ComputeFileHash(dir.path() / "missing");
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().text(),
              "open " + (dir.path() / "missing").string() + ": no such file or directory");
    EXPECT_EQ(hash.error().sysErrno(), ENOENT);
}

TEST(IsPathTraversingParent, Cases) {
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
        {"docs", false},     {"./docs", false},        {"docs/guides", false}, {"README.md", false},
        {"", false},         {"../docs", true},        {"docs/../../x", true}, {"a/..b", true},
        {"notes..md", true}, {"/tmp/README.md", true}, {"/srv/docs", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPathTraversingParent(c.path), c.refused) << c.path;
}

}  // namespace
}  // namespace velto::util
