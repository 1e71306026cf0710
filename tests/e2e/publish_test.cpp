// velto docs publish against a real velto-platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the command twice on one fixture. The platform and the project folder both outlive the
// first run, so the second compares the same files with what the first stored. The first run must
// send everything and the second nothing.
TEST_F(PublishTest, FirstPublishCreatesServiceAndSecondFindsNoChanges) {
    CliResult first = publish();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // AllOf wants each text somewhere in the output but does not check their order. The three
    // documentation files are the README and the two pages under docs; the two assets are the
    // images under docs/img.
    EXPECT_THAT(first.out,
                AllOf(HasSubstr("=== Publishing Documentation to VeltoDocs ==="),
                      HasSubstr("Organization: Test Org"),
                      HasSubstr("Service 'Payments' doesn't exist in organization 'Test Org'. "
                                "Create it? (auto-confirmed: yes)"),
                      HasSubstr("Service 'Payments' created successfully"),
                      HasSubstr("Found 3 documentation file(s)"),
                      HasSubstr("Found 2 image(s) and media file(s)"),
                      HasSubstr("Documentation changes: 3 to upload, 0 to delete"),
                      HasSubstr("README to upload: README.md"),
                      HasSubstr("Asset changes: 2 to upload, 0 to delete"),
                      HasSubstr("API spec uploaded"), HasSubstr("Asset registry updated"),
                      HasSubstr("Documentation published successfully!")));

    // One snapshot serves the checks below, so they all describe the platform at the same moment
    // after the run.
    nlohmann::json s = state();
    // The expected names are in byte order, where the capital R of README.md comes before the
    // small d of docs.
    EXPECT_EQ(paths(s["pages"], "filePath"),
              (std::vector<std::string>{"README.md", "docs/guide/usage.md", "docs/setup.md"}));
    EXPECT_EQ(paths(s["assets"], "path"),
              (std::vector<std::string>{"docs/img/logo.png", "docs/img/old.png"}));
    EXPECT_EQ(s["apiSpec"]["filePath"], "openapi.yaml");
    EXPECT_EQ(s["apiSpec"]["format"], "openapi");
    EXPECT_EQ(s["pageConfig"]["readmePath"], "README.md");
    // A null lock means the run gave back the lock it took; a lock left behind would make the next
    // publish fail.
    EXPECT_TRUE(s["lock"].is_null());
    EXPECT_TRUE(noTempPagesLeft());

    // The image link went up pointing at the platform's storage with its
    // cache-busting hash: the next publish finds everything stable.
    platform.clearRequests();
    // The request log was emptied just before, so the counts below belong to this run alone.
    CliResult second = publish();
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_THAT(second.out, AllOf(HasSubstr("Using existing service 'Payments'"),
                                  HasSubstr("Service configuration updated"),
                                  HasSubstr("DEBUG: Assets to delete from compareAssets: []"),
                                  HasSubstr("No changes detected - everything is up to date!")));
    // Unchanged content is not sent again, yet the lock is still taken and released once: a run
    // with nothing to do goes through the lock like any other.
    EXPECT_EQ(countCalls("POST /files"), 0);
    EXPECT_EQ(countCalls("DELETE /locks"), 1);
}

// The text the platform stores for a page, fetched from its storage URL.
std::string storedText(PlatformLauncher& platform, const nlohmann::json& state,
                       const std::string& filePath) {
    // Failures come back as text in angle brackets rather than as a test failure here, so the
    // caller's comparison prints the reason beside the text it expected.
    for (const auto& page : state["pages"]) {
        if (page["filePath"] != filePath) continue;
        std::string url = page["storageUrl"];
        // The client takes a path on the platform, so a storage URL that begins with the base URL
        // loses that part: base URL plus /x becomes /x. A URL that is already a bare path is used
        // as it stands.
        if (url.starts_with(platform.baseUrl())) url.erase(0, platform.baseUrl().size());
        auto got = platform.client().Get(url);
        // A request that got no answer has no status to read, so the result itself is tested
        // first.
        if (!got || got->status != 200) return "<no stored text at " + url + ">";
        return got->body;
    }
    return "<no page " + filePath + ">";
}

// Code is published as written: link-shaped text in a code span, in fenced
// and indented blocks and in an HTML comment reaches the platform unchanged,
// while the links around it are rewritten.
TEST_F(PublishTest, CodeIsPublishedByteForByte) {
    // Each piece is a different form of code. The blank lines matter: an indented line right after
    // a paragraph would continue that paragraph instead of being code. The tilde block has CRLF
    // endings, which must survive beside the LF endings of the rest.
    const std::string code =
        "Run `[not](a-link.md)` first.\n"
        "\n"
        "```md\n![Logo](../img/logo.png) and [b](b.md)\n```\n"
        "\n"
        "~~~\r\n[t](t.md)\r\n~~~\r\n"
        "\n"
        "    [indented](i.md)\n"
        "\n"
        "<!-- [hidden](h.md) -->\n";
    // The link after the code is already written relative to the page's folder, so the expected
    // text equals the source throughout.
    velto.work().write("docs/guide/usage.md",
                       "# Usage\n\n" + code + "Back to [setup](../setup.md).\n");
    ASSERT_EQ(publish().status, 0);
    EXPECT_EQ(storedText(platform, state(), "docs/guide/usage.md"),
              "# Usage\n\n" + code + "Back to [setup](../setup.md).\n");
    // Now the code opens the file, with no heading before it. The link to u.md gains a leading ./
    // in the stored text, which proves that links are being rewritten in this very page while the
    // code around them stays untouched. No page u.md exists in the project, and the publish still
    // succeeds.
    velto.work().write("docs/guide/usage.md", code + "See [setup](../setup.md) and [u](u.md).\n");
    ASSERT_EQ(publish().status, 0);
    EXPECT_EQ(storedText(platform, state(), "docs/guide/usage.md"),
              code + "See [setup](../setup.md) and [u](./u.md).\n");
}

TEST_F(PublishTest, ChangedPageDeletedPageAndDeletedAssetAreSentAlone) {
    // This run is the baseline: changes and deletions can only be found against pages and assets
    // the platform already holds.
    ASSERT_EQ(publish().status, 0);
    velto.work().write("docs/guide/usage.md", "# Usage\n\nNew text.\n");
    fs::remove(velto.workDir() / "docs/setup.md");
    fs::remove(velto.workDir() / "docs/img/old.png");
    platform.clearRequests();

    CliResult r = publish();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // One page changed, one page gone and one image gone give separate counts for pages and
    // assets. The README is the same as before, so it must not be announced.
    EXPECT_THAT(r.out, AllOf(HasSubstr("Documentation changes: 1 to upload, 1 to delete"),
                             HasSubstr("Pages to upload: docs/guide/usage.md"),
                             HasSubstr("Files to delete: docs/setup.md"),
                             HasSubstr("Asset changes: 0 to upload, 1 to delete"),
                             HasSubstr("Assets to delete: docs/img/old.png"),
                             HasSubstr("Deleted 1 pages"), Not(HasSubstr("README to upload"))));
    nlohmann::json s = state();
    EXPECT_EQ(paths(s["pages"], "filePath"),
              (std::vector<std::string>{"README.md", "docs/guide/usage.md"}));
    EXPECT_EQ(paths(s["assets"], "path"), (std::vector<std::string>{"docs/img/logo.png"}));
    // The single upload is the changed page. The README, the remaining image and the API spec file
    // would each add to this count if they were sent again.
    EXPECT_EQ(countCalls("POST /files"), 1);
}

TEST_F(PublishTest, ReadmeAddedChangedAndRemoved) {
    // The README lies outside the docs folder, so it is followed here through its whole life:
    // absent, added, changed and removed. Each publish builds on the state the previous one left.
    fs::remove(velto.workDir() / "README.md");
    ASSERT_EQ(publish().status, 0);
    EXPECT_EQ(paths(state()["pages"], "filePath"),
              (std::vector<std::string>{"docs/guide/usage.md", "docs/setup.md"}));

    velto.work().write("README.md", "# Payments\n");
    CliResult added = publish();
    EXPECT_THAT(added.out, HasSubstr("README to upload: README.md"));
    nlohmann::json s = state();
    // Two pages from the docs folder plus the README make three. The check stops the test on
    // another count, before the loop looks for the README's entry.
    ASSERT_EQ(s["pages"].size(), 3u);
    for (const auto& p : s["pages"])
        if (p["filePath"] == "README.md") {
            // The README is stored with order -1, below zero and any positive order.
            EXPECT_EQ(p["order"], -1);
        }

    velto.work().write("README.md", "# Payments, changed\n");
    EXPECT_THAT(publish().out, HasSubstr("README to upload: README.md"));

    fs::remove(velto.workDir() / "README.md");
    CliResult removed = publish();
    // A removed README is listed with the ordinary files to delete, though an added or changed one
    // has a message of its own.
    EXPECT_THAT(removed.out, HasSubstr("Files to delete: README.md"));
    EXPECT_EQ(paths(state()["pages"], "filePath"),
              (std::vector<std::string>{"docs/guide/usage.md", "docs/setup.md"}));
}

TEST_F(PublishTest, ForceUploadSendsEverythingAgain) {
    // After two plain runs the platform already holds all the content, so whatever the third run
    // uploads is due to the flag.
    ASSERT_EQ(publish().status, 0);
    ASSERT_EQ(publish().status, 0);
    platform.clearRequests();
    CliResult r = publish({"--force-upload"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out,
                HasSubstr("Force upload enabled - ignoring hashes and uploading all content"));
    // Three pages, two assets and the OpenAPI file.
    EXPECT_EQ(countCalls("POST /files"), 6);
}

// A run that keeps the platform's lists asks for them only in case they
// changed; a change made from elsewhere meanwhile is seen all the same, and
// undone as a publish undoes any change on the platform.
TEST_F(PublishTest, ListsKeptFromTheLastRunNeverHideAChangeMadeElsewhere) {
    // The first run uploads the project and the later ones find nothing to do, which gives the
    // command the chance to keep the platform's lists between runs.
    for (int run = 0; run < 3; ++run) ASSERT_EQ(publish().status, 0);
    CliResult quiet = publish();
    ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    EXPECT_THAT(quiet.out, HasSubstr("No changes detected - everything is up to date!"));

    // Another copy of the project, in a folder (and cache) of its own,
    // publishes another text of one page to the same service.
    CliRunner other;
    // The second runner has the same platform and token, and its copied velto.yaml names the same
    // service, so both publish to one place while keeping separate home and work folders.
    other.setEnv("VELTO_API_URL", platform.apiUrl());
    other.setEnv("TMPDIR", tmp.path().string());
    other.homeDir().write(kCredentialStore, CredentialStoreWith(platform.token()));
    // The copy must come before the edit of docs/setup.md below, or it would put the original text
    // back.
    for (const char* name : {"velto.yaml", "README.md", "docs/setup.md", "docs/guide/usage.md",
                             "docs/img/logo.png", "docs/img/old.png", "openapi.yaml"})
        other.work().write(name, ReadFile(velto.workDir() / name));
    other.work().write("docs/setup.md", "# Setup\n\nChanged elsewhere.\n");
    ASSERT_EQ(other.run({"docs", "publish", "--yes"}).status, 0);
    // This confirms that the foreign text really reached the platform; without it the next publish
    // would have nothing to notice.
    ASSERT_EQ(storedText(platform, state(), "docs/setup.md"), "# Setup\n\nChanged elsewhere.\n");

    CliResult again = publish();
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    // The local page has not changed since its last publish, so only a look at the platform's
    // current list can show that it must be sent.
    EXPECT_THAT(again.out, HasSubstr("Pages to upload: docs/setup.md"));
    // The image link is in the original text and not in the foreign one. Only its beginning is
    // compared, because the address is rewritten on publishing.
    EXPECT_THAT(storedText(platform, state(), "docs/setup.md"), HasSubstr("![Logo]("));
}

TEST_F(PublishTest, HashCacheGoesToTheUserCacheFolderUnlessTurnedOff) {
    auto filesIn = [](const fs::path& folder) {
        std::size_t n = 0;
        // Iterating over a missing folder would throw, so a folder that does not exist counts as
        // zero files.
        if (fs::is_directory(folder))
            for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
        return n;
    };
    // The run without a cache has to come first: once a normal run has created the cache folder,
    // its absence could no longer be checked.
    CliResult off = publish({"--no-cache"});
    ASSERT_EQ(off.status, 0) << off.out << off.err;
    EXPECT_FALSE(fs::exists(velto.home() / ".cache"));

    ASSERT_EQ(publish().status, 0);
    EXPECT_EQ(filesIn(velto.home() / ".cache/velto"), 1u);

    TempDir elsewhere;
    // The variable replaces the .cache folder in the home, and the velto folder is created beneath
    // the new place.
    velto.setEnv("XDG_CACHE_HOME", elsewhere.path().string());
    CliResult r = publish();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(filesIn(elsewhere.path() / "velto"), 1u);
    EXPECT_THAT(r.out, Not(HasSubstr("Hash cache")));
}

// Standard output is a file here, so only the bar could colour it: it does
// by default, and not at all once the user asks for no colour.
TEST_F(PublishTest, ProgressBarHonoursNoColor) {
    // Either variable alone must turn colour off, so they are tried one at a time.
    const std::pair<const char*, const char*> requests[] = {{"NO_COLOR", "1"}, {"TERM", "dumb"}};
    for (const auto& [name, value] : requests) {
        velto.setEnv(name, value);
        // The forced upload gives every run three pages to send, so the bar appears even when
        // nothing has changed.
        CliResult r = publish({"--force-upload"});
        // The variable is cleared before the assertions, so the next case and the coloured run at
        // the end start without it.
        velto.unsetEnv(name);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // The carriage return redraws the bar on the same line; the last drawing, at 3 of 3, is
        // closed by a newline.
        EXPECT_THAT(r.out, HasSubstr("\rUploading pages 100% [━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━━"
                                     "━━━━━━] (3/3)\n"));
        // Every colour sequence begins with the escape character, so its absence from both streams
        // rules out colour of any kind.
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << name;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << name;
    }
    CliResult colored = publish({"--force-upload"});
    // With neither variable set, a filled cell is wrapped in green (32) and a reset (0).
    EXPECT_THAT(colored.out, HasSubstr("[\x1b[32m━\x1b[0m"));
}

TEST_F(PublishTest, LockedServiceFailsWithoutReleaseAndForceLockTakesOver) {
    ASSERT_EQ(publish().status, 0);
    // The lock belongs to a service, so one publish has to create the service before its id can be
    // read and a lock planted on it.
    std::string id = state()["service"]["id"];
    platform.plantLock(id, "Other CI");
    platform.clearRequests();

    CliResult locked = publish();
    EXPECT_EQ(locked.status, 1);
    // The expected text stops at "until " because the expiry time that follows differs from run to
    // run.
    EXPECT_THAT(locked.err,
                HasSubstr("error uploading documentation: Service is locked by Other CI until "));
    EXPECT_THAT(locked.out, Not(HasSubstr("Wait for the lock to expire")));
    // A run that failed to get the lock must not release it, since that would free the service
    // while its holder is still working.
    EXPECT_EQ(countCalls("DELETE /locks"), 0);

    // The forced run replaces the other holder's lock and then releases its own, so none is left
    // at the end.
    CliResult forced = publish({"--force-lock"});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_TRUE(state()["lock"].is_null());
}

// An earlier run with this token took the lock and never heard the answer:
// the platform names this token as the holder. The failure says so, beside
// the usual locked text, and --force-lock takes the lock over.
TEST_F(PublishTest, ALockHeldByThisTokenSaysHowToTakeItOver) {
    ASSERT_EQ(publish().status, 0);
    std::string id = state()["service"]["id"];
    // The lock is taken by a direct request with the same token the command uses, which leaves the
    // platform as a run whose answer got lost would.
    auto taken = platform.client().Post("/api/services/" + id + "/locks",
                                        {{"Authorization", "Bearer " + platform.token()}},
                                        R"({"operation":"cli-publish"})", "application/json");
    ASSERT_TRUE(taken && taken->status == 200);

    CliResult locked = publish();
    EXPECT_EQ(locked.status, 1);
    EXPECT_THAT(locked.err, HasSubstr("error uploading documentation: Service is locked by Test "
                                      "Org (token "));
    EXPECT_THAT(locked.out, HasSubstr("💡 The holder may be an earlier run with this token; if no "
                                      "other job uses this token, use --force-lock to take the "
                                      "lock over, else --wait-lock 10m to wait for it\n"));
    // Sharing the token is not enough to treat the lock as one's own: the refused run leaves it in
    // place.
    EXPECT_FALSE(state()["lock"].is_null());

    CliResult forced = publish({"--force-lock"});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_TRUE(state()["lock"].is_null());
}

TEST_F(PublishTest, FailureAfterLockStillReleasesIt) {
    ASSERT_EQ(publish().status, 0);
    std::string id = state()["service"]["id"];
    // The path needs the service's id, hence the clean publish first. The fault answers one
    // request for the page list, which the command makes after taking the lock, and one such
    // answer is enough to fail the run.
    platform.addFault({{"method", "GET"},
                       {"pathPrefix", "/api/services/" + id + "/pages"},
                       {"status", 500},
                       {"body", "<html>boom</html>"},
                       {"times", 1}});
    platform.clearRequests();
    CliResult r = publish();
    EXPECT_EQ(r.status, 1);
    // Each layer puts its own context in front, and the platform's answer comes last, with its
    // status and body kept as received.
    EXPECT_THAT(r.err, HasSubstr("error uploading documentation: failed to get remote pages: "
                                 "failed to get service pages (status: 500): <html>boom</html>"));
    EXPECT_EQ(countCalls("DELETE /locks"), 1);
    EXPECT_TRUE(state()["lock"].is_null());
}

TEST_F(PublishTest, EmptyPageFailsTheUploadAndKeepsThePageList) {
    ASSERT_EQ(publish().status, 0);
    velto.work().write("docs/empty.md", "");
    CliResult r = publish();
    EXPECT_EQ(r.status, 1);
    // The page is named as the user wrote it, once, and the temporary copy
    // it would have travelled in is never mentioned.
    EXPECT_THAT(r.err, HasSubstr("failed to upload documentation: some page uploads failed:\n"
                                 "failed to upload page docs/empty.md: file is empty (0 bytes)\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("velto-page-")));
    // The three pages of the first publish are still listed: the empty one was not added and none
    // was lost.
    EXPECT_EQ(state()["pages"].size(), 3u);
    EXPECT_TRUE(state()["lock"].is_null());
    EXPECT_TRUE(noTempPagesLeft());
}

TEST_F(PublishTest, ApiSpecStep) {
    ASSERT_EQ(publish().status, 0);
    // The hash of the first upload is kept to tell later whether the platform's copy was replaced.
    std::string firstHash = state()["apiSpec"]["hash"];

    // Unchanged file, changes elsewhere: not uploaded again.
    velto.work().write("docs/new.md", "# New\n");
    platform.clearRequests();
    ASSERT_EQ(publish().status, 0);
    // The new page gives this run something to upload, so it does not end early as a run without
    // changes; even then the unchanged spec is not attached again.
    EXPECT_EQ(countCalls("POST /apiSpec"), 0);

    // Changed file: uploaded and attached.
    velto.work().write("openapi.yaml", "openapi: 3.1.0\npaths: {}\n");
    velto.work().write("docs/new.md", "# New, again\n");
    ASSERT_EQ(publish().status, 0);
    EXPECT_NE(state()["apiSpec"]["hash"], firstHash);

    // Missing file: a warning, and the rest goes on.
    fs::remove(velto.workDir() / "openapi.yaml");
    // The page is edited once more so that this run has work besides the missing spec.
    velto.work().write("docs/new.md", "# New, third\n");
    CliResult r = publish();
    // The missing spec is reported on standard output and the exit status stays 0, so it does not
    // fail a CI job.
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("API spec file 'openapi.yaml' does not exist, skipping"));
}

// A changed OpenAPI file alone once ended in "No changes detected", leaving
// the platform's copy stale.
TEST_F(PublishTest, ChangedApiSpecAloneIsPublished) {
    ASSERT_EQ(publish().status, 0);
    std::string firstHash = state()["apiSpec"]["hash"];
    velto.work().write("openapi.yaml", "openapi: 3.1.0\npaths: {}\n");
    platform.clearRequests();
    CliResult changed = publish();
    ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
    EXPECT_THAT(changed.out,
                AllOf(HasSubstr("Uploading changes..."), HasSubstr("API spec uploaded"),
                      Not(HasSubstr("No changes detected"))));
    // The one file sent is the spec itself; the second request then attaches it to the service. No
    // page or image goes along.
    EXPECT_EQ(countCalls("POST /files"), 1);
    EXPECT_EQ(countCalls("POST /apiSpec"), 1);
    EXPECT_NE(state()["apiSpec"]["hash"], firstHash);

    platform.clearRequests();
    CliResult unchanged = publish();
    ASSERT_EQ(unchanged.status, 0) << unchanged.out << unchanged.err;
    EXPECT_THAT(unchanged.out, HasSubstr("No changes detected - everything is up to date!"));
    // The command asks the platform once which spec it holds, finds it equal to the local file,
    // and so sends neither the file nor the attachment.
    EXPECT_EQ(countCalls("GET /apiSpec"), 1);
    EXPECT_EQ(countCalls("POST /files"), 0);
    EXPECT_EQ(countCalls("POST /apiSpec"), 0);
}

TEST_F(PublishTest, BadProjectsFailBeforeAnyChange) {
    // The project is damaged step by step and not repaired, so the later cases also lack the docs
    // folder; their errors about velto.yaml show that this file is looked at first.
    fs::remove_all(velto.workDir() / "docs");
    CliResult noDocs = publish();
    EXPECT_EQ(noDocs.status, 1);
    EXPECT_THAT(noDocs.err, HasSubstr("error uploading documentation: Documentation directory "
                                      "'docs' not found"));
    EXPECT_TRUE(state()["lock"].is_null());

    // A quote never closed once swallowed the rest of the file as one text
    // and failed later with a misleading "slug is required".
    velto.work().write("velto.yaml", "service: \"Payments\nslug: payments\n");
    platform.clearRequests();
    CliResult malformed = publish();
    EXPECT_EQ(malformed.status, 1);
    // The opening quote follows the nine characters of "service: ", so it stands in column 10. The
    // text has two lines, each ended by a newline, so the stream ends at the start of a third.
    EXPECT_THAT(malformed.err,
                HasSubstr("could not parse velto.yaml: line 3, column 1: found unexpected end of "
                          "stream (while scanning a quoted scalar at line 1, column 10)\n"));
    // Even the lookup of the service is not made: the project file is parsed before the platform
    // is contacted.
    EXPECT_TRUE(calls().empty());

    fs::remove(velto.workDir() / "velto.yaml");
    CliResult noYaml = publish();
    EXPECT_EQ(noYaml.status, 1);
    EXPECT_THAT(noYaml.err, HasSubstr("velto.yaml not found in current directory"));
    // The error goes to standard error, while the advice on what to do next goes to standard
    // output.
    EXPECT_THAT(noYaml.out, HasSubstr("Run 'velto docs init' to create a new VeltoDocs project"));
}

// docs publish once sent any file at all as the service's API specification
// (and a huge one whole, before the platform refused it); it now refuses
// what spec publish refuses, in the same words, before any request.
TEST_F(PublishTest, ApiSpecThatSpecPublishRefusesIsRefusedBeforeAnyRequest) {
    // Each case overwrites openapi.yaml and names the exact error. For the Markdown one, YAML
    // reads the heading as a comment and the second line is blank, so the first content is the
    // sentence on the third line, which is plain text and not a mapping.
    const struct {
        const char* what;
        std::function<void()> write;
        std::string error;
    } cases[] = {
        {"Markdown", [&] { velto.work().write("openapi.yaml", "# Payments\n\nTakes payments.\n"); },
         "openapi.yaml is not an OpenAPI or Swagger document: line 3, column 1: the top level is "
         "not a mapping of keys"},
        {"random bytes", [&] { velto.work().write("openapi.yaml", "\x89PNG\r\n\x1a\n\x9c\x01"); },
         "openapi.yaml is not an OpenAPI or Swagger document: line 1, column 1: invalid leading "
         "UTF-8 octet (#x89)"},
        {"nested too deeply",
         [&] {
             // The top-level mapping is one level, so 255 brackets reach the limit of 256 and the
             // next one passes it. After the three characters "x: " that 256th bracket stands in
             // column 3 + 256 = 259.
             velto.work().write("openapi.yaml", "openapi: 3.0.3\npaths: {}\nx: " +
                                                    std::string(300, '[') + std::string(300, ']'));
         },
         "openapi.yaml is not an OpenAPI or Swagger document: line 3, column 259: more than 256 "
         "levels of nesting"},
        {"larger than the limit",
         [&] {
             // The file begins as a valid spec, so only its size can be the reason for refusal. It
             // is then stretched to 300 shifted left by 20 bits, which is 300 MiB, above the limit
             // of 256 MiB, without building that text in memory.
             velto.work().write("openapi.yaml", "openapi: 3.0.3\npaths: {}\n");
             fs::resize_file(velto.workDir() / "openapi.yaml", std::uintmax_t{300} << 20);
         },
         "could not read spec file: openapi.yaml is larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        c.write();
        platform.clearRequests();
        CliResult docs = publish();
        EXPECT_EQ(docs.status, 1) << c.what;
        // The error has to open the standard error stream, so no other message may come before it.
        EXPECT_THAT(docs.err, StartsWith("Error: " + c.error + "\n")) << c.what;
        // The log is checked before the spec command runs, so it speaks for docs publish alone.
        EXPECT_TRUE(calls().empty()) << c.what;
        CliResult spec = velto.run({"spec", "publish", "openapi.yaml"});
        EXPECT_THAT(spec.err, StartsWith("Error: " + c.error + "\n")) << c.what;
    }
}

TEST_F(PublishTest, NewServiceNeedsConfirmation) {
    // The command is run directly, without the --yes that would confirm the creation. There is no
    // terminal to ask on, so it must fail instead of waiting for an answer.
    CliResult r = velto.run({"docs", "publish"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("failed to get confirmation: non-interactive terminal detected "
                          "and confirmation required for: Service 'Payments' doesn't exist"));
}

TEST_F(PublishTest, InterruptDuringUploadsReleasesLockAndCleansUp) {
    // The service is created beforehand, so the interrupted run meets no question about it and
    // goes straight on to uploading.
    ASSERT_EQ(publish().status, 0);
    // Thirty new pages, each upload delayed by 400 ms, keep the run busy long enough for the key
    // press to arrive.
    for (int i = 0; i < 30; ++i)
        velto.work().write("docs/many/page" + std::to_string(i) + ".md",
                           "# Page " + std::to_string(i) + "\n");
    // Every file upload waits, so the interrupt lands while uploads are in flight.
    platform.addFault({{"method", "POST"},
                       {"pathPrefix", "/api/services/"},
                       {"status", 0},
                       {"delayMs", 400},
                       {"times", -1}});

    // The command runs on a pseudo-terminal, where the byte 3 sent below is turned into an
    // interrupt signal, as when a user presses the keys.
    PtySession session(velto, {"docs", "publish", "--yes"});
    // Waiting for this message matters: an interrupt sent earlier could arrive before the lock is
    // taken, and the test would not show that it gets released.
    ASSERT_TRUE(session.waitFor("Uploading changes..."));
    session.send("\x03");  // Ctrl-C
    int status = session.wait();
    platform.clearFaults();

    // By shell convention a command ended by a signal reports 128 plus the signal's number; the
    // interrupt signal is 2, which gives 130.
    EXPECT_EQ(status, 130) << session.output();
    EXPECT_TRUE(state()["lock"].is_null());
    EXPECT_TRUE(noTempPagesLeft());
    EXPECT_THAT(session.output(), Not(HasSubstr("Documentation published successfully!")));
}

}  // namespace
}  // namespace velto::test
