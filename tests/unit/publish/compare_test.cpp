/*
 * Checks the decision which pages to upload and which to delete, by comparing local pages with the
 * platform's records by path and hash. comparePages handles the ordinary pages, and its deletions
 * are then passed to decideReadmeUpload, which takes the README off that list and decides on it
 * separately. Both return their debug lines instead of printing them, and the tests capture
 * standard output to prove it. The uploads are pointers into the local pages, so those pages have
 * to live as long as the result.
 */
#include "publish/compare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.hpp"
#include "util/hash.hpp"

namespace velto::publish {
namespace {

using test::StdoutCapture;

LocalPage page(std::string path, std::string text) {
    // value() throws if the page could not be made, which fails the test at once.
    return LocalPage::Holding(api::Page{std::move(path), "T", std::move(text), 0}).value();
}

api::PageRecord record(std::string path, std::string hash) {
    api::PageRecord r;
    r.FilePath = std::move(path);
    r.Hash = std::move(hash);
    return r;
}

// Follows the pointers, so the local pages must still exist when it is called.
std::vector<std::string> pathsOf(const std::vector<const LocalPage*>& pages) {
    std::vector<std::string> paths;
    for (const LocalPage* p : pages) paths.push_back(p->page.FilePath);
    return paths;
}

const std::string kSameText = "same";
// Must stay below kSameText: constants in one file are initialised in the order they are written,
// and this one reads the other.
const std::string kSameHash = util::ComputeMD5String(kSameText).value();

TEST(ComparePages, SortsPagesIntoUploadsAndDeletions) {
    const std::vector<LocalPage> local = {page("docs/new.md", "n"), page("docs/same.md", kSameText),
                                          page("docs/changed.md", "v2"),
                                          page("docs/empty-hash.md", kSameText)};
    // Each record meets a different case: gone locally, equal hash, different hash, empty hash,
    // and a README that is not among the local pages.
    const std::vector<api::PageRecord> remote = {
        record("docs/gone.md", "x"), record("docs/same.md", kSameHash),
        record("docs/changed.md", kSameHash), record("docs/empty-hash.md", ""),
        record("README.md", "r")};
    StdoutCapture capture;
    const PageComparison result = comparePages(local, remote, false);
    // The debug lines must come back in the result and not reach standard output.
    EXPECT_EQ(capture.text(), "");
    const auto& lines = result.debug;

    EXPECT_EQ(pathsOf(result.toUpload),
              (std::vector<std::string>{"docs/new.md", "docs/changed.md", "docs/empty-hash.md"}));
    // In the order of the remote list. The README is listed like any other page without a local
    // counterpart; taking it off again is the work of decideReadmeUpload.
    EXPECT_EQ(result.toDelete, (std::vector<std::string>{"docs/gone.md", "README.md"}));
    const std::string v2 = util::ComputeMD5String("v2").value();
    // One line for each local page in local order, and none for deletions. An empty remote hash is
    // reported as a mismatch, with nothing after "remote=".
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "DEBUG: New page to upload: docs/new.md",
                         "DEBUG: Page unchanged - docs/same.md: hash=" + kSameHash,
                         "DEBUG: Page hash mismatch - docs/changed.md: local=" + v2 +
                             ", remote=" + kSameHash + ", forceUpload=false",
                         "DEBUG: Page hash mismatch - docs/empty-hash.md: local=" + kSameHash +
                             ", remote=, forceUpload=false",
                     }));
}

TEST(ComparePages, ForceUploadMarksEveryRemotePageChanged) {
    const std::vector<LocalPage> local = {page("a.md", kSameText)};
    const std::vector<api::PageRecord> remote = {record("a.md", kSameHash), record("b.md", "x")};
    // The page has the same hash on both sides and is uploaded only because of the flag; b.md is
    // deleted as it would be without it.
    const PageComparison result = comparePages(local, remote, true);
    const auto& lines = result.debug;
    EXPECT_EQ(pathsOf(result.toUpload), (std::vector<std::string>{"a.md"}));
    EXPECT_EQ(result.toDelete, (std::vector<std::string>{"b.md"}));
    // The line speaks of a mismatch although both hashes are equal; forceUpload=true at its end is
    // what explains the upload.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"DEBUG: Page hash mismatch - a.md: local=" + kSameHash +
                                        ", remote=" + kSameHash + ", forceUpload=true"}));
}

TEST(ComparePages, EmptySides) {
    StdoutCapture capture;
    // The result points into the local pages, which must outlive it.
    const std::vector<LocalPage> local = {page("a.md", "a")};
    const auto noRemote = comparePages(local, {}, false);
    EXPECT_EQ(pathsOf(noRemote.toUpload), (std::vector<std::string>{"a.md"}));
    EXPECT_TRUE(noRemote.toDelete.empty());
    // The records are temporaries that are gone after this line. The paths in toDelete are strings
    // of its own, so they can still be read.
    const auto noLocal = comparePages({}, {record("a.md", "h"), record("b.md", "h")}, false);
    EXPECT_TRUE(noLocal.toUpload.empty());
    EXPECT_EQ(noLocal.toDelete, (std::vector<std::string>{"a.md", "b.md"}));
    // A path the platform lists twice: a local page takes off the first
    // record only, and the second stays to be deleted.
    const auto twice =
        comparePages(local, {record("a.md", "x"), record("b.md", "h"), record("a.md", "y")}, false);
    // The local a.md takes off the record with hash "x". What is left keeps the remote order:
    // b.md, then the second a.md.
    EXPECT_EQ(twice.toDelete, (std::vector<std::string>{"b.md", "a.md"}));
}

TEST(DecideReadmeUpload, DecidesAndTakesTheReadmeOffTheDeletions) {
    // Title and number differ from those that page() uses, but the text is the same, and so is the
    // hash: it is made from the text alone.
    const LocalPage readme = LocalPage::Holding({"README.md", "R", kSameText, -1}).value();
    struct Case {
        std::vector<api::PageRecord> remote;
        bool force;
        // Whether the README is expected to be uploaded.
        bool changed;
    };
    // The README is left alone only when the hashes agree and nothing is forced. An old hash, an
    // empty hash, a forced upload or no remote README at all each lead to an upload.
    const Case cases[] = {
        {{record("README.md", kSameHash)}, false, false},
        {{record("README.md", kSameHash)}, true, true},
        {{record("README.md", "old")}, false, true},
        {{record("README.md", "")}, false, true},
        {{record("docs/a.md", "x")}, false, true},
    };
    for (const auto& c : cases) {
        // Without its reasons the decision and the deletions are the same.
        for (bool explain : {true, false}) {
            std::vector<std::string> toDelete;
            // Starts with every remote path, as comparePages would leave them when no local page
            // matches.
            for (const auto& r : c.remote) toDelete.push_back(r.FilePath);
            // toDelete is changed in place, while the decision and its reasons are returned.
            const ReadmeDecision decided =
                decideReadmeUpload(&readme, c.remote, toDelete, c.force, explain);
            EXPECT_EQ(decided.upload, c.changed);
            // With reasons wanted there is at least one line even for an unchanged README; without
            // them there is none.
            EXPECT_EQ(decided.debug.empty(), !explain);
            // The README leaves the deletions whether or not it is uploaded; otherwise an
            // unchanged one would be removed from the platform.
            for (const auto& path : toDelete) EXPECT_NE(path, "README.md");
        }
    }

    std::vector<std::string> toDelete = {"README.md", "docs/x.md"};
    // A null pointer means there is no local README. Even a forced run uploads nothing then, and
    // README.md stays on the list so that the remote copy is deleted.
    const ReadmeDecision none =
        decideReadmeUpload(nullptr, {record("README.md", "h")}, toDelete, true);
    EXPECT_FALSE(none.upload);
    EXPECT_TRUE(none.debug.empty());
    EXPECT_EQ(toDelete, (std::vector<std::string>{"README.md", "docs/x.md"}));
}

TEST(DecideReadmeUpload, ReturnsItsReasonsAndPrintsNothing) {
    const LocalPage readme = LocalPage::Holding({"README.md", "R", kSameText, -1}).value();
    const std::vector<api::PageRecord> remote = {record("docs/a.md", "x"),
                                                 record("README.md", "old")};
    StdoutCapture capture;
    std::vector<std::string> toDelete = {"README.md"};
    const ReadmeDecision changed = decideReadmeUpload(&readme, remote, toDelete, false);
    EXPECT_TRUE(changed.upload);
    // The order is fixed: the removal first, then the path, the number of remote pages, their
    // paths and at last the comparison.
    EXPECT_EQ(changed.debug, (std::vector<std::string>{
                                 "DEBUG: Removed README from deletion list",
                                 "DEBUG: README FilePath: 'README.md'",
                                 "DEBUG: Remote pages count: 2",
                                 "DEBUG: Remote page path: 'docs/a.md'",
                                 "DEBUG: Remote page path: 'README.md'",
                                 "DEBUG: README found remotely, hash comparison: local=" +
                                     kSameHash + ", remote=old, forceUpload=false",
                             }));

    // With nothing to take off, the line about the deletion list is missing from the reasons.
    std::vector<std::string> none;
    const ReadmeDecision absent = decideReadmeUpload(&readme, {}, none, false);
    EXPECT_TRUE(absent.upload);
    EXPECT_EQ(absent.debug,
              (std::vector<std::string>{"DEBUG: README FilePath: 'README.md'",
                                        "DEBUG: Remote pages count: 0",
                                        "DEBUG: README not found remotely, will upload"}));
    EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace velto::publish
