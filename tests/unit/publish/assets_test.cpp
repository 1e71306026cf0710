/*
 * Checks how asset files are found below a documentation folder, compared with what the platform
 * holds, and listed with their storage addresses. The scanning tests write real files into a
 * temporary folder and look at the paths, sizes and hashes that come back; files that pages link
 * to are gathered first by findLinkedFiles and handed to the scan. The comparison and register
 * tests need no files and build their records with two small helpers. Most results are compared as
 * ordered lists, so the order of the output is part of what is tested.
 */
#include "publish/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Neither .webp nor .pdf is among these, which the test of linked files relies on.
const std::vector<std::string> kDefaults = {".png", ".jpg", ".jpeg", ".gif", ".svg"};

// Keeps the order of the assets, so a comparison with its result checks the order too.
std::vector<std::string> relativePathsOf(const std::vector<LocalAsset>& assets) {
    std::vector<std::string> paths;
    for (const auto& a : assets) paths.push_back(a.RelativePath);
    return paths;
}

TEST(BuildExtensionSet, AddsDotsLowerCasesAndCollapses) {
    // "PNG" and ".png" become one entry. The empty string gains a dot and so meets ".", an
    // extension that stands for names ending in a dot, not for names without one.
    EXPECT_EQ(buildExtensionSet({"PNG", ".png", ".Jpg", "", "."}),
              (std::set<std::string>{".", ".jpg", ".png"}));
}

TEST(ScanDocsForAssets, MatchesExtensionsWithoutRegardToCase) {
    TempDir dir;
    dir.write("docs/LOGO.PNG", "logo");
    dir.write("docs/img/photo.JpEg", "photo");
    dir.write("docs/noext", "x");
    dir.write("docs/trailing.", "x");
    dir.write("docs/page.md", "# P");
    dir.write("docs/with space.svg", "<svg/>");
    auto assets = scanDocsForAssets(dir.path().string(), (dir.path() / "docs").string(), kDefaults);
    ASSERT_TRUE(assets) << assets.error().text();
    // The order is by bytes, capitals before small letters, so LOGO.PNG comes before img. The
    // paths keep the case they have on disk although the match ignores it.
    EXPECT_EQ(
        relativePathsOf(*assets),
        (std::vector<std::string>{"docs/LOGO.PNG", "docs/img/photo.JpEg", "docs/with space.svg"}));
    const LocalAsset& logo = (*assets)[0];
    // The full path is expected with forward slashes on every system, hence generic_string.
    EXPECT_EQ(logo.FilePath, (dir.path() / "docs/LOGO.PNG").generic_string());
    // Four bytes, the length of "logo".
    EXPECT_EQ(logo.Size, 4);
    EXPECT_EQ(logo.Hash, util::ComputeMD5String("logo").value());

    // A list given here replaces the defaults: the .svg and .JpEg files drop out and a Markdown
    // page counts as an asset. The empty entry matches "trailing." but not "noext".
    auto custom =
        scanDocsForAssets(dir.path().string(), (dir.path() / "docs").string(), {"PNG", "", ".md"});
    ASSERT_TRUE(custom) << custom.error().text();
    // Windows drops the trailing dot of a file name when it makes the file.
    std::vector<std::string> expected = {"docs/LOGO.PNG", "docs/page.md"};
    // Asks the disk which name was really made. Adding the entry at the end keeps the expected
    // list sorted, since "trailing." comes after "page.md".
    for (const auto& entry : fs::directory_iterator(dir.path() / "docs"))
        if (entry.path().filename() == "trailing.") expected.push_back("docs/trailing.");
    EXPECT_EQ(relativePathsOf(*custom), expected);
}

TEST(ScanDocsForAssets, PathsAreRelativeToTheDocumentationFoldersParent) {
    TempDir dir;
    dir.write("proj/img/logo.png", "p");
    dir.write("proj/site/docs/img/a.png", "a");
    // The project folder serves as its own documentation folder at first, so its parent is the
    // temporary folder and the paths begin with "proj/".
    const std::string project = (dir.path() / "proj").generic_string();

    auto here = scanDocsForAssets(project, project, kDefaults);
    ASSERT_TRUE(here) << here.error().text();
    EXPECT_EQ(relativePathsOf(*here),
              (std::vector<std::string>{"proj/img/logo.png", "proj/site/docs/img/a.png"}));

    // Relative and unclean spellings of the folder name the same assets.
    for (const std::string folder : {".", "./"}) {
        // A relative folder is taken from the project folder in the first argument, not from the
        // directory the test runs in.
        auto dot = scanDocsForAssets(project, folder, kDefaults);
        ASSERT_TRUE(dot) << dot.error().text();
        EXPECT_EQ(relativePathsOf(*dot), relativePathsOf(*here)) << folder;
    }

    // Here the parent is proj/site, so the path starts at "docs/" and "site/" does not appear. The
    // slash at the end of the second spelling must not count as one more, empty, path element.
    for (const std::string& folder :
         {(dir.path() / "proj/site/docs").string(), std::string("site/docs/")}) {
        auto nested = scanDocsForAssets(project, folder, kDefaults);
        ASSERT_TRUE(nested) << nested.error().text();
        EXPECT_EQ(relativePathsOf(*nested), (std::vector<std::string>{"docs/img/a.png"})) << folder;
    }
}

TEST(ScanDocsForAssets, FailuresComeBackUnchanged) {
    TempDir dir;
    dir.write("docs/a.png", "a");
    std::error_code ec;
    // The link points at a file that was never written. It can be listed in the folder, but
    // opening it fails.
    fs::create_symlink(dir.path() / "gone.png", dir.path() / "docs/b.png", ec);
    // Some systems refuse to make links without special rights. The skip returns from the test, so
    // the check of a missing folder below does not run there either.
    if (ec) GTEST_SKIP() << "no symbolic links on this system: " << ec.message();
    auto assets = scanDocsForAssets(dir.path().string(), "docs", kDefaults);
    // One unreadable file fails the whole scan, although a.png next to it could be read; no
    // partial list is returned.
    ASSERT_FALSE(assets);
    EXPECT_EQ(assets.error().text(),
              "open " + dir.path().generic_string() + "/docs/b.png: no such file or directory");

    // A folder that does not exist fails at the lstat step, before any file is opened, and the
    // message names the full path.
    auto missing = scanDocsForAssets(dir.path().string(), "nowhere", kDefaults);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "lstat " + dir.path().generic_string() + "/nowhere: no such file or directory");
}

LocalAsset local(std::string path, std::string hash) {
    // The path is read for the first field and moved for the second. This is sound because the
    // values in a braced list are evaluated from left to right; as arguments in parentheses they
    // would have no such order.
    return LocalAsset{"/abs/" + path, std::move(path), 1, std::move(hash), std::nullopt};
}

api::AssetRecord remote(std::string path, std::string hash) {
    api::AssetRecord r;
    r.Path = std::move(path);
    r.Hash = std::move(hash);
    return r;
}

// With linked files, every file inside the documentation folder that a
// page or the README links to is an asset whatever its name; files outside
// the folder, unlinked ones, pages and web links are not.
TEST(FindLinkedFiles, TakesWhatPagesLinkToInsideTheFolder) {
    TempDir dir;
    const std::string root = dir.path().string();
    // Links in the README start from the project folder. The second one leads to a file that
    // exists but lies outside site/docs.
    dir.write("README.md", "[licence](site/docs/LICENSE) [top](other/top.zip)\n");
    // Links in a page start from the page's own folder, so "files/kit.zip" is guide/files/kit.zip.
    // The link in backticks is code and does not count, "../b.mdx#x" leads to a page, and the
    // reference needs its angle brackets because of the blank in the name.
    dir.write("site/docs/guide/a.md",
              "[zip](files/kit.zip) ![p](pic.webp) [web](https://x.org/a.zip)\n"
              "[page](../b.mdx#x) `[code](files/code.zip)` [r][ref]\n\n"
              "[ref]: <../manual one.pdf>\n<a href=\"/files/tool.tar.gz\">t</a>\n");
    dir.write("site/docs/b.mdx", "<img src=\"./diagram.drawio\" />\n");
    // Also makes the files that must be left out, so that their absence from the result comes from
    // the rules and not from the disk.
    for (const char* file : {"site/docs/LICENSE", "site/docs/guide/files/kit.zip",
                             "site/docs/guide/pic.webp", "site/docs/guide/files/code.zip",
                             "site/docs/manual one.pdf", "site/docs/files/tool.tar.gz",
                             "site/docs/diagram.drawio", "site/docs/unlinked.zip", "other/top.zip"})
        dir.write(file, "bytes");
    // With SiteRoot::Documentation a link such as "/files/tool.tar.gz" starts at site/docs. The
    // page b.mdx is read for links as well, which is how diagram.drawio is found.
    LinkedFileScan scan{"site/docs", "README.md", {".mdx"}, markdown::SiteRoot::Documentation};
    const auto linked = findLinkedFiles(root, scan);
    // None of the files has an extension from kDefaults, so each path in the result is there
    // because of a link.
    auto assets = scanDocsForAssets(root, "site/docs", kDefaults, {}, nullptr, &linked);
    ASSERT_TRUE(assets) << assets.error().text();
    EXPECT_EQ(relativePathsOf(*assets),
              (std::vector<std::string>{"docs/LICENSE", "docs/diagram.drawio",
                                        "docs/files/tool.tar.gz", "docs/guide/files/kit.zip",
                                        "docs/guide/pic.webp", "docs/manual one.pdf"}));
}

TEST(CompareAssets, SortsAssetsIntoUploadsAndDeletions) {
    const std::vector<LocalAsset> locals = {
        local("docs/new.png", "n"), local("docs/same.png", "h"), local("docs/changed.png", "h2"),
        local("docs/empty.png", "h"), local("docs/moved-to.png", "m")};
    const std::vector<api::AssetRecord> remotes = {
        remote("docs/moved-from.png", "m"), remote("docs/same.png", "h"),
        remote("docs/changed.png", "h"), remote("docs/empty.png", "")};
    // Assets are matched by path and then by hash. The moved file has the same hash "m" on both
    // sides, yet it is uploaded under the new path and deleted under the old one. An empty remote
    // hash counts as different, so empty.png is uploaded.
    const AssetComparison normal = compareAssets(locals, remotes, false);
    EXPECT_EQ(relativePathsOf(normal.toUpload),
              (std::vector<std::string>{"docs/new.png", "docs/changed.png", "docs/empty.png",
                                        "docs/moved-to.png"}));
    EXPECT_EQ(normal.toDelete, (std::vector<std::string>{"docs/moved-from.png"}));

    // Forcing adds the unchanged same.png to the uploads, five in all, and leaves the deletions as
    // they were.
    const AssetComparison forced = compareAssets(locals, remotes, true);
    EXPECT_EQ(forced.toUpload.size(), locals.size());
    EXPECT_EQ(forced.toDelete, (std::vector<std::string>{"docs/moved-from.png"}));
}

TEST(CreateAssetRegister, ListsStoredLocalAssetsWithContentTypes) {
    const std::vector<LocalAsset> locals = {
        local("docs/a.png", "ha"), local("docs/photo.JPG", "hp"), local("docs/diagram.WEBP", "hd"),
        local("docs/not-stored.png", "hn")};
    const PathMap urls = {{"docs/a.png", "https://s/a"},
                          {"docs/photo.JPG", "https://s/p"},
                          {"docs/diagram.WEBP", "https://s/d"},
                          {"docs/remote-only.png", "https://s/r"}};
    // An entry needs both a local asset and a storage address. not-stored.png lacks the address
    // and remote-only.png the local file, so three of the names remain, in the order of the local
    // list.
    const auto entries = createAssetRegister(locals, urls);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Path, "docs/a.png");
    EXPECT_EQ(entries[0].Hash, "ha");
    EXPECT_EQ(entries[0].Size, 1);
    EXPECT_EQ(entries[0].StorageURL, "https://s/a");
    EXPECT_EQ(entries[0].ContentType, "image/png");
    EXPECT_EQ(entries[1].ContentType, "image/jpeg");
    // .WEBP has no type of its own here and gets the general one.
    EXPECT_EQ(entries[2].ContentType, "application/octet-stream");
}

TEST(ContentTypeFor, UsesTheLowerCasedExtension) {
    // The extension is taken from the last part of the path, so the dot in "dir.png/file" does not
    // count.
    const std::pair<const char*, const char*> cases[] = {
        {"a.md", "text/markdown"},
        {"a.PDF", "application/pdf"},
        {"a.png", "image/png"},
        {"a.svg", "image/svg+xml"},
        {"a.gif", "image/gif"},
        {"a.jpeg", "image/jpeg"},
        {"a.jpg", "image/jpeg"},
        {"noext", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

}  // namespace
}  // namespace velto::publish
