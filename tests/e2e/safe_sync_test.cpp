// The guards a publish offers against doing harm: a limit on deletions, a
// warning (or a refusal) before replacing what someone else changed on the
// platform, and renamed files shown as moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish_fixture.hpp"
#include "util/process.hpp"

namespace velto::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class SafeSyncTest : public PublishTest {
protected:
    // The requests since the log was cleared that are not reads, but the
    // service's settings update, which comes before any publishing step.
    std::vector<std::string> publishingWrites() {
        std::vector<std::string> out;
        for (const auto& c : calls())
            if (!c.starts_with("GET ") && !c.starts_with("PUT /api/services/")) out.push_back(c);
        return out;
    }
    static nlohmann::json report(const CliResult& r) {
        auto doc = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << r.out;
        return doc;
    }
    void pointDocsAt(const std::string& folder, const std::string& extra = "") {
        velto.work().mkdir(folder);
        velto.work().write("velto.yaml",
                           "service: Payments\n"
                           "slug: payments\n"
                           "description: Takes payments\n"
                           "tags:\n    - pay\n"
                           "config:\n    docsFolder: " +
                               folder + "\n    apiSpecPath: openapi.yaml\n" + extra);
    }
};

// velto.yaml pointing at an empty folder once deleted the whole site in one
// run. With a limit, such a run stops before the lock and sends nothing.
TEST_F(SafeSyncTest, WrongFolderWipeIsRefusedBeforeTheLock) {
    ASSERT_EQ(publish().status, 0);
    const nlohmann::json before = state();
    // The platform holds three pages and two images; the empty folder would
    // leave the README alone and delete the other four.
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        std::string config;  // lines added to the config block
        std::string limit;   // as the refusal names it
    };
    const Case cases[] = {
        {"count flag", {"--max-delete", "3"}, "", "3"},
        {"share flag", {"--max-delete", "50%"}, "", "50% (2)"},
        {"project file", {}, "    maxDelete: 79%\n", "79% (3)"},
        {"the flag wins", {"--max-delete", "0"}, "    maxDelete: 100%\n", "0"},
        {"dry run", {"--max-delete", "1", "--dry-run"}, "", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pointDocsAt("empty", c.config);
        platform.clearRequests();
        CliResult r = publish(c.flags);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr("error uploading documentation: refusing to delete 4 of the "
                                     "service's 5 pages and assets: the deletion limit is " +
                                     c.limit + "; to delete: "));
        EXPECT_THAT(r.err, AllOf(HasSubstr("docs/setup.md"), HasSubstr("docs/guide/usage.md"),
                                 HasSubstr("docs/img/logo.png"), HasSubstr("docs/img/old.png")));
        EXPECT_THAT(publishingWrites(), IsEmpty());
        EXPECT_EQ(state()["pages"], before["pages"]);
        EXPECT_EQ(state()["assets"], before["assets"]);
    }

    // Within the limit the run goes ahead, under the lock.
    for (const char* limit : {"4", "80%"}) {
        SCOPED_TRACE(limit);
        writeProject();
        ASSERT_EQ(publish().status, 0);
        pointDocsAt("empty");
        platform.clearRequests();
        CliResult r = publish({"--max-delete", limit});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_FALSE(publishingWrites().empty());
        EXPECT_EQ(publishingWrites().front(),
                  "POST /api/services/" + state()["service"]["id"].get<std::string>() + "/locks");
        EXPECT_EQ(paths(state()["pages"], "filePath"), std::vector<std::string>{"README.md"});
        EXPECT_THAT(state()["assets"], IsEmpty());
    }
}

// A renamed page and a renamed image with the same content are moves: the
// summary, the plan and the report say so, and the platform is sent the
// deletion and the upload as ever.
TEST_F(SafeSyncTest, RenamedPageAndAssetAreShownAsMoves) {
    ASSERT_EQ(publish().status, 0);
    fs::rename(velto.workDir() / "docs/guide/usage.md", velto.workDir() / "docs/guide/using.md");
    fs::rename(velto.workDir() / "docs/img/old.png", velto.workDir() / "docs/img/older.png");

    CliResult dry = publish({"--dry-run", "--json"});
    ASSERT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_THAT(dry.err,
                AllOf(HasSubstr("Pages moved: docs/guide/usage.md -> docs/guide/using.md\n"),
                      HasSubstr("Assets moved: docs/img/old.png -> docs/img/older.png\n"),
                      HasSubstr("Pages moved (1): docs/guide/usage.md -> docs/guide/using.md\n"),
                      HasSubstr("Assets moved (1): docs/img/old.png -> docs/img/older.png\n")));
    const nlohmann::json plan = report(dry);
    const nlohmann::json pageMove = {
        {{"from", "docs/guide/usage.md"}, {"to", "docs/guide/using.md"}}};
    const nlohmann::json assetMove = {{{"from", "docs/img/old.png"}, {"to", "docs/img/older.png"}}};
    EXPECT_EQ(plan["pages"]["moved"], pageMove);
    EXPECT_EQ(plan["assets"]["moved"], assetMove);
    EXPECT_EQ(plan["pages"]["drifted"], nlohmann::json::array());

    platform.clearRequests();
    CliResult real = publish({"--json"});
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    EXPECT_EQ(report(real)["pages"]["moved"], pageMove);
    EXPECT_EQ(report(real)["assets"]["moved"], assetMove);
    EXPECT_EQ(countCalls("DELETE /files"), 1);
    EXPECT_EQ(countCalls("DELETE /assets"), 1);
    EXPECT_EQ(paths(state()["pages"], "filePath"),
              (std::vector<std::string>{"README.md", "docs/guide/using.md", "docs/setup.md"}));
    EXPECT_EQ(paths(state()["assets"], "path"),
              (std::vector<std::string>{"docs/img/logo.png", "docs/img/older.png"}));

    // An edit along with the rename is no move.
    fs::rename(velto.workDir() / "docs/guide/using.md", velto.workDir() / "docs/guide/use.md");
    velto.work().write("docs/guide/use.md", "# Use\n");
    CliResult edited = publish({"--json"});
    ASSERT_EQ(edited.status, 0) << edited.out << edited.err;
    EXPECT_EQ(report(edited)["pages"]["moved"], nlohmann::json::array());
    EXPECT_THAT(edited.err, Not(HasSubstr(" moved")));
}

// docs check, with no token and no network, knows what this machine last
// published: a published page renamed with its content, that nothing links
// to by its old name, is one whose readers' bookmarks break.
TEST_F(SafeSyncTest, DocsCheckWarnsOfBookmarksToARenamedPage) {
    const std::string warning =
        "docs/guide/usage.md:1:1: warning: docs/guide/usage.md was published but is gone; its "
        "content is now docs/guide/using.md, and readers' bookmarks to docs/guide/usage.md will "
        "break [moved-page]\n";
    auto check = [&] { return velto.run({"docs", "check"}); };
    ASSERT_EQ(publish().status, 0);
    // A run with nothing to send keeps what the record knows of the files.
    ASSERT_EQ(publish().status, 0);
    fs::rename(velto.workDir() / "docs/guide/usage.md", velto.workDir() / "docs/guide/using.md");

    CliResult warned = check();
    EXPECT_EQ(warned.status, 0) << warned.out << warned.err;
    EXPECT_THAT(warned.out, HasSubstr(warning));

    // Only the record of the platform a publish would reach speaks.
    velto.setEnv("VELTO_API_URL", "http://127.0.0.1:9/api");
    EXPECT_THAT(check().out, Not(HasSubstr("[moved-page]")));
    velto.setEnv("VELTO_API_URL", platform.apiUrl());

    // A page that still links to the old name: the broken link is the finding.
    const std::string setup = velto.work().read("docs/setup.md");
    velto.work().write("docs/setup.md", setup + "\nSee [usage](guide/usage.md).\n");
    CliResult linked = check();
    EXPECT_THAT(linked.out, AllOf(HasSubstr("[broken-link]"), Not(HasSubstr("[moved-page]"))));
    velto.work().write("docs/setup.md", setup);

    // The content edited along the way is no move.
    const std::string using_ = velto.work().read("docs/guide/using.md");
    velto.work().write("docs/guide/using.md", using_ + "More.\n");
    EXPECT_THAT(check().out, Not(HasSubstr("[moved-page]")));
    velto.work().write("docs/guide/using.md", using_);
    EXPECT_THAT(check().out, HasSubstr(warning));

    // No record, no claim.
    fs::remove_all(velto.home() / ".cache/velto-published");
    CliResult unknown = check();
    EXPECT_EQ(unknown.status, 0) << unknown.out << unknown.err;
    EXPECT_THAT(unknown.out, Not(HasSubstr("[moved-page]")));
}

// Two machines publish the same service, each from its own checkout and
// HOME. What one changed on the platform is named when the other would
// replace it; a machine with no record of its own claims nothing.
TEST_F(SafeSyncTest, ChangesFromAnotherMachineAreNamedAndCanBeRefused) {
    CliRunner other;
    other.setEnv("VELTO_API_URL", platform.apiUrl());
    other.setEnv("TMPDIR", tmp.path().string());
    other.homeDir().write(kCredentialStore, CredentialStoreWith(platform.token()));
    for (const char* name : {"velto.yaml", "README.md", "docs/setup.md", "docs/guide/usage.md",
                             "docs/img/logo.png", "docs/img/old.png", "openapi.yaml"})
        other.work().write(name, velto.work().read(name));
    auto publishOn = [](const CliRunner& machine, std::vector<std::string> extra) {
        std::vector<std::string> args = {"docs", "publish", "--yes"};
        args.insert(args.end(), extra.begin(), extra.end());
        return machine.run(args);
    };
    const std::string drifted = "was changed on the platform since this machine last published";

    ASSERT_EQ(publish().status, 0);
    // The other machine edits a page and an image: it has no record, so it
    // says nothing of the first machine's publish.
    other.work().write("docs/guide/usage.md", "# Usage\n\nEdited elsewhere.\n");
    other.work().write("docs/img/old.png", "png-bytes-elsewhere");
    CliResult elsewhere = publishOn(other, {});
    ASSERT_EQ(elsewhere.status, 0) << elsewhere.out << elsewhere.err;
    EXPECT_THAT(elsewhere.out, Not(HasSubstr(drifted)));

    // Refused before the lock, in a dry run too.
    for (std::vector<std::string> flags :
         {std::vector<std::string>{"--no-overwrite"}, {"--no-overwrite", "--dry-run"}}) {
        SCOPED_TRACE(flags.size());
        platform.clearRequests();
        CliResult refused = publish(flags);
        EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
        EXPECT_THAT(refused.err,
                    HasSubstr("error uploading documentation: refusing to replace changes made "
                              "on the platform since this machine last published: "
                              "docs/guide/usage.md, docs/img/old.png; "));
        EXPECT_THAT(publishingWrites(), IsEmpty());
    }
    // The project file asks the same.
    velto.work().write("velto.yaml", velto.work().read("velto.yaml") + "    onDrift: fail\n");
    EXPECT_EQ(publish().status, 1);

    // By default the run warns, names each, reports them and goes on.
    writeProject();
    CliResult warned = publish({"--json"});
    ASSERT_EQ(warned.status, 0) << warned.out << warned.err;
    EXPECT_THAT(warned.err, AllOf(HasSubstr("Page docs/guide/usage.md " + drifted +
                                            " it; publishing replaces that change\n"),
                                  HasSubstr("Asset docs/img/old.png " + drifted +
                                            " it; publishing replaces that change\n")));
    EXPECT_EQ(report(warned)["pages"]["drifted"], nlohmann::json::array({"docs/guide/usage.md"}));
    EXPECT_EQ(report(warned)["assets"]["drifted"], nlohmann::json::array({"docs/img/old.png"}));

    // Now the record holds what this machine published: nothing to claim,
    // and an edit of its own is no drift.
    velto.work().write("docs/guide/usage.md", "# Usage\n\nEdited here.\n");
    CliResult again = publish({"--no-overwrite"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_THAT(again.out, Not(HasSubstr(drifted)));

    // The other machine's record is stale now: it names the page this
    // machine changed.
    CliResult back = publishOn(other, {"--no-overwrite"});
    EXPECT_EQ(back.status, 1);
    EXPECT_THAT(back.err, HasSubstr("docs/guide/usage.md"));
}

// Git in the project's folder, for the scratch repository the next test
// publishes from; the commit id or the first line it prints.
std::string git(const fs::path& folder, std::vector<std::string> args) {
    auto program = util::FindOnPath("git");
    EXPECT_TRUE(program) << "git is not installed";
    if (!program) return "";
    args.insert(args.begin(), {"-C", folder.string(), "-c", "user.name=Tester", "-c",
                               "user.email=tester@example.com", "-c", "commit.gpgsign=false"});
    auto child = util::ChildProcess::Start(*program, args, {});
    EXPECT_TRUE(child) << child.error().text();
    if (!child) return "";
    std::string first;
    while (auto line = child->readLine()) {
        if (!*line) break;
        if (first.empty()) first = **line;
    }
    EXPECT_EQ(child->wait(), 0) << args.back();
    return first;
}

// A slow or re-run CI job must not put older documentation back: with
// --require-newer the publish records its commit, and one of an older
// commit is refused before anything is changed.
TEST_F(SafeSyncTest, RequireNewerRefusesAnOlderCommitThanThePublishedOne) {
    auto recorded = [&]() -> nlohmann::json {
        const nlohmann::json service = state()["service"];
        for (const auto& entry : service["metadata"])
            if (entry["key"] == "velto.publishedCommit") return entry["value"];
        return nullptr;
    };
    // Outside a git work tree the flag only says so.
    CliResult plain = publish({"--require-newer"});
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_THAT(plain.out, HasSubstr("--require-newer: the project is not in a git work tree"));
    EXPECT_TRUE(recorded().is_null());

    const fs::path repo = velto.workDir();
    git(repo, {"init", "-q"});
    git(repo, {"add", "."});
    git(repo, {"commit", "-q", "-m", "first"});
    const std::string older = git(repo, {"rev-parse", "HEAD"});
    velto.work().write("docs/setup.md", "# Setup\n\nSecond edition.\n");
    git(repo, {"commit", "-q", "-am", "second"});
    const std::string newer = git(repo, {"rev-parse", "HEAD"});

    CliResult first = publish({"--require-newer"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(recorded(), newer);

    git(repo, {"checkout", "-q", older});
    platform.clearRequests();
    for (std::vector<std::string> flags :
         {std::vector<std::string>{"--require-newer"}, {"--require-newer", "--dry-run"}}) {
        SCOPED_TRACE(flags.size());
        CliResult refused = publish(flags);
        EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
        EXPECT_THAT(refused.err, HasSubstr("commit " + older + " is older than commit " + newer +
                                           ", which the service was last published from\n"));
        EXPECT_THAT(publishingWrites(), IsEmpty());
        EXPECT_THAT(calls(), Not(Contains(HasSubstr("PUT "))));
    }
    EXPECT_EQ(recorded(), newer);

    // Without the flag nothing is checked or recorded.
    ASSERT_EQ(publish().status, 0);
    EXPECT_EQ(recorded(), newer);

    // A newer commit goes ahead and is recorded in its turn; publishing the
    // recorded one again is no older.
    git(repo, {"checkout", "-q", "-b", "next", newer});
    velto.work().write("docs/setup.md", "# Setup\n\nThird edition.\n");
    git(repo, {"commit", "-q", "-am", "third"});
    const std::string newest = git(repo, {"rev-parse", "HEAD"});
    CliResult next = publish({"--require-newer"});
    ASSERT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(recorded(), newest);
    CliResult again = publish({"--require-newer"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(recorded(), newest);
}

}  // namespace
}  // namespace velto::test
