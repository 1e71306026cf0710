// The publish pipeline in process, against a stand-in platform on the
// scripted server: what it sends, in which order, and what it leaves behind
// when a step fails or the user interrupts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "fake_platform.hpp"
#include "project/settings.hpp"
#include "publish/drift_record.hpp"
#include "publish/hash_cache.hpp"
#include "publish/orchestrate.hpp"
#include "publish/planning_writer.hpp"
#include "reporting/console_reporter.hpp"
#include "support/capture.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"
#include "util/file_system.hpp"
#include "util/hash.hpp"
#include "util/interrupt.hpp"
#include "util/path_text.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "velto_0123456789abcdefXYZ";

class PublishPipelineTest : public ::testing::Test {
protected:
    FakePlatform platform;
    api::Client client{platform.apiUrl()};
    std::unique_ptr<publish::ServiceWriter> writer = publish::NewSendingWriter(client);
    publish::ServiceTarget target{client, *writer, kToken, FakePlatform::kService};
    TempDir project;
    TempDir tmp;  // the temporary folder the page uploads go through
    EnvGuard tmpdir{"TMPDIR", tmp.path().string()};
    publish::PublishSettings settings{
        .root = project.path(),
        .slug = "payments",
        .docsFolder = "docs",
        .readmePath = "README.md",
        .assetExtensions = project::kDefaultAssetExtensions,
        .apiSpecPath = "openapi.yaml",
    };

    void SetUp() override {
        project.write("README.md", "# Payments\n\nSee [setup](docs/setup.md).\n");
        project.write("docs/setup.md", "# Setup\n\n![Logo](img/logo.png)\n");
        project.write("docs/guide/usage.md", "# Usage\n");
        project.write("docs/img/logo.png", "png-bytes");
        project.write("openapi.yaml", "openapi: 3.0.3\n");
    }
    void TearDown() override { util::ClearInterrupt(); }

    struct Outcome {
        Status status;
        std::string out;
    };
    Outcome publish() { return publishTo(target); }
    Outcome publishTo(const publish::ServiceTarget& to) {
        StdoutCapture out;
        StderrCapture err;  // spinner failures land here; not asserted
        reporting::ConsoleReporter shown;
        Status status = publish::uploadDocumentation(to, settings, shown);
        return {std::move(status), out.text()};
    }

    std::string text(const Status& status) { return status ? "" : status.error().text(); }
    bool noTempPagesLeft() const { return fs::is_empty(tmp.path()); }
};

TEST_F(PublishPipelineTest, FirstPublishSendsEverythingUnderTheLock) {
    Outcome first = publish();
    ASSERT_TRUE(first.status) << text(first.status);
    EXPECT_THAT(first.out, HasSubstr("Documentation published successfully!"));
    // The README's reasons show once: with the final comparison, not the summary.
    const std::string reason = "DEBUG: README not found remotely, will upload";
    auto at = first.out.find(reason);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(first.out.find(reason, at + 1), std::string::npos);
    EXPECT_LT(first.out.find("Uploading changes..."), at);

    auto calls = platform.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "POST /locks");
    EXPECT_EQ(calls.back(), "DELETE /locks");
    // One asset, the OpenAPI file and three pages.
    EXPECT_EQ(platform.count("POST /files"), 5);
    EXPECT_EQ(platform.count("POST /apiSpec"), 1);
    nlohmann::json pages = platform.pages();
    ASSERT_EQ(pages.size(), 3u);
    auto readme = std::find_if(pages.begin(), pages.end(),
                               [](const auto& page) { return page["filePath"] == "README.md"; });
    ASSERT_NE(readme, pages.end());
    EXPECT_EQ((*readme)["order"], -1);
    EXPECT_EQ(platform.assets().size(), 1u);
    EXPECT_TRUE(noTempPagesLeft());

    // The page went up linking the stored image with its cache-busting
    // hash, so the next run has nothing left to send.
    auto before = platform.calls().size();
    Outcome second = publish();
    ASSERT_TRUE(second.status) << text(second.status);
    EXPECT_THAT(second.out, HasSubstr("No changes detected - everything is up to date!"));
    auto all = platform.calls();
    EXPECT_THAT(
        std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
        ElementsAre("POST /locks", "GET /pages", "GET /assets", "GET /apiSpec", "DELETE /locks"));
}

// A dry run is the same pipeline with the planning writer: the platform sees
// only its reads, and the plan holds one write for each request that the
// real run from the same state then sends.
TEST_F(PublishPipelineTest, DryRunPlansEveryWriteTheRealRunSendsAndSendsNone) {
    // The request each planned write stands for.
    const std::map<std::string, std::string> requestOf = {
        {"AcquireServiceLockWithOptions", "POST /locks"},
        {"ReleaseServiceLock", "DELETE /locks"},
        {"UploadServiceFile", "POST /files"},
        {"DeleteServiceFile", "DELETE /files"},
        {"DeleteServiceAssets", "DELETE /assets"},
        {"UpdateServicePages", "POST /pages"},
        {"UpdateAssetRegister", "POST /assets"},
        {"AssociateApiSpec", "POST /apiSpec"},
    };
    auto callsSince = [this](std::size_t from) {
        auto all = platform.calls();
        return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
    };
    // Each step starts from where the one before left the platform.
    struct Step {
        const char* name;
        std::function<void(TempDir&)> prepare;
        std::vector<std::string> uploads;  // the files the plan uploads
        bool deletes = false;              // a page and an asset
    };
    const Step steps[] = {
        {"first publish",
         [](TempDir&) {},
         {"README.md", "docs/guide/usage.md", "docs/img/logo.png", "docs/setup.md",
          "openapi.yaml"}},
        {"deletions",
         [](TempDir& dir) {
             fs::remove(dir.path() / "docs/guide/usage.md");
             fs::remove(dir.path() / "docs/img/logo.png");
         },
         {"docs/setup.md"},
         true},
        {"nothing to do", [](TempDir&) {}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.prepare(project);
        std::size_t before = platform.calls().size();
        publish::PlanningWriter planning;
        Outcome dry = publishTo({client, planning, kToken, FakePlatform::kService});
        ASSERT_TRUE(dry.status) << text(dry.status);
        for (const auto& call : callsSince(before))
            EXPECT_THAT(call, ::testing::StartsWith("GET "));
        std::vector<std::string> planned;
        std::vector<std::string> uploads;
        for (const auto& write : planning.planned()) {
            planned.push_back(requestOf.at(write.operation));
            if (write.operation == "UploadServiceFile") uploads.push_back(write.subject);
        }
        std::sort(uploads.begin(), uploads.end());
        EXPECT_EQ(uploads, step.uploads);
        for (const char* deletion : {"DELETE /files", "DELETE /assets"})
            EXPECT_EQ(std::count(planned.begin(), planned.end(), deletion), step.deletes ? 1 : 0)
                << deletion;

        before = platform.calls().size();
        Outcome real = publish();
        ASSERT_TRUE(real.status) << text(real.status);
        std::vector<std::string> sent;
        for (auto& call : callsSince(before))
            if (!call.starts_with("GET ")) sent.push_back(std::move(call));
        std::sort(planned.begin(), planned.end());
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(planned, sent);
    }
}

// A run with a deletion limit compares before it takes the lock, so it
// reads the platform's lists again once it holds it: a publish that landed
// in between would make its checks stale, and the run stops sending nothing.
TEST_F(PublishPipelineTest, ChecksBeforeTheLockHoldOnlyForTheListsTheyRead) {
    ASSERT_TRUE(publish().status);
    project.write("docs/setup.md", "# Setup\n\nEdited.\n");
    settings.maxDelete = publish::DeletionLimit{50, true};

    std::size_t before = platform.calls().size();
    platform.onCall("POST /locks", [](nlohmann::json& pages) {
        pages.push_back({{"filePath", "docs/theirs.md"}, {"hash", "h"}, {"title", "T"}});
    });
    Outcome raced = publish();
    EXPECT_EQ(text(raced.status),
              "the service's pages or assets changed on the platform while this run checked "
              "them; publish again");
    auto calls = platform.calls();
    EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()),
                ElementsAre("GET /pages", "GET /assets", "GET /apiSpec", "POST /locks",
                            "GET /pages", "GET /assets", "DELETE /locks"));

    // With the lists as read, it goes on under the lock.
    platform.onCall("POST /locks", [](nlohmann::json&) {});
    before = platform.calls().size();
    Outcome settled = publish();
    ASSERT_TRUE(settled.status) << text(settled.status);
    calls = platform.calls();
    EXPECT_EQ(calls[before + 3], "POST /locks");
    EXPECT_EQ(platform.count("POST /files"), 6);
    EXPECT_EQ(calls.back(), "DELETE /locks");
}

TEST_F(PublishPipelineTest, FailuresAfterTheLockStillReleaseIt) {
    struct Case {
        const char* name;
        std::string method;
        std::string suffix;
        ScriptedResponse answer;
        std::string error;
    };
    const Case cases[] = {
        {"pages", "GET", "/pages", Reply(500, "<html>boom</html>"),
         "failed to get remote pages: failed to get service pages (status: 500): "
         "<html>boom</html>"},
        {"assets", "GET", "/assets", Reply(500, "boom"),
         "failed to get remote assets: API error: boom"},
        {"register", "POST", "/assets", Reply(500, R"({"success":false,"error":"full"})"),
         "failed to update asset register: failed to update asset register: full"},
        {"spec", "POST", "/apiSpec", Reply(500, "no"),
         "failed to associate API spec with service: API error: no"},
    };
    for (const auto& c : cases) {
        FakePlatform fresh;
        api::Client freshClient{fresh.apiUrl()};
        auto freshWriter = publish::NewSendingWriter(freshClient);
        fresh.fault(c.method, c.suffix, c.answer);
        Outcome r = publishTo({freshClient, *freshWriter, kToken, FakePlatform::kService});
        EXPECT_EQ(text(r.status), c.error) << c.name;
        EXPECT_EQ(fresh.calls().back(), "DELETE /locks") << c.name;
        EXPECT_EQ(fresh.count("DELETE /locks"), 1) << c.name;
        EXPECT_THAT(r.out, Not(HasSubstr("Documentation published successfully!"))) << c.name;
        EXPECT_TRUE(noTempPagesLeft()) << c.name;
    }
}

// The record of what the platform holds keeps the hash of the file each
// page was published from. A run that failed part of the way hashes anew
// only the pages it sent: an edit that never reached the platform is not
// what the platform has.
TEST_F(PublishPipelineTest, RecordKeepsTheFileHashOfWhatEachPageWasPublishedFrom) {
    const struct {
        const char* name;
        std::string failing;  // "METHOD path" answered 500
        bool sent;            // the edited page reached the platform
    } cases[] = {
        {"the uploads fail", "POST /files", false},
        {"the page list fails after the uploads", "POST /pages", true},
    };
    auto md5 = [](const std::string& text) { return *util::ComputeMD5String(text); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cache;
        EnvGuard home{"XDG_CACHE_HOME", cache.path().string()};
        settings.driftRecord = true;
        FakePlatform fresh;
        api::Client freshClient{fresh.apiUrl()};
        auto freshWriter = publish::NewSendingWriter(freshClient);
        const publish::ServiceTarget to{freshClient, *freshWriter, kToken, FakePlatform::kService};
        const std::string before = "# Usage\n";
        project.write("docs/guide/usage.md", before);
        ASSERT_TRUE(publishTo(to).status);
        auto record = [&] {
            auto folder = publish::DriftRecordFolder();
            return publish::DriftRecord::Load(
                *publish::DriftRecord::FileFor(*folder, fresh.apiUrl(), FakePlatform::kService),
                fresh.apiUrl(), FakePlatform::kService);
        };
        auto source = [&](const char* path) {
            const publish::DriftRecord kept = record();
            return kept.source(path) ? *kept.source(path) : std::string("none");
        };
        EXPECT_EQ(source("docs/guide/usage.md"), md5(before));
        EXPECT_EQ(source("README.md"), md5(project.read("README.md")));
        EXPECT_EQ(record().slug(), "payments");

        const std::string edited = "# Usage\n\nEdited.\n";
        project.write("docs/guide/usage.md", edited);
        const auto space = c.failing.find(' ');
        fresh.fault(c.failing.substr(0, space), c.failing.substr(space + 1), Reply(500, "no"));
        EXPECT_FALSE(publishTo(to).status);
        EXPECT_EQ(source("docs/guide/usage.md"), md5(c.sent ? edited : before));
        EXPECT_EQ(source("docs/setup.md"), md5(project.read("docs/setup.md")));
    }
}

TEST_F(PublishPipelineTest, EmptyPageKeepsThePlatformsPageList) {
    ASSERT_TRUE(publish().status);
    nlohmann::json before = platform.pages();
    project.write("docs/empty.md", "");
    Outcome r = publish();
    EXPECT_THAT(text(r.status),
                HasSubstr("some page uploads failed:\nfailed to upload page docs/empty.md: "
                          "file is empty (0 bytes)\n"));
    EXPECT_THAT(text(r.status), Not(HasSubstr("velto-page-")));
    EXPECT_EQ(platform.pages(), before);
    EXPECT_EQ(platform.calls().back(), "DELETE /locks");
    EXPECT_TRUE(noTempPagesLeft());
}

TEST_F(PublishPipelineTest, LockHeldElsewhereIsAUserErrorAndNothingIsReleased) {
    platform.fault("POST", "/locks", Reply(423, R"({"success":false,"lock":{"lockedBy":"Other CI",
                        "expiresAt":"2030-01-01T00:00:00Z"}})"));
    Outcome r = publish();
    ASSERT_FALSE(r.status);
    EXPECT_TRUE(r.status.error().isUserError());
    EXPECT_THAT(r.status.error().message(), HasSubstr("Service is locked by Other CI until "));
    EXPECT_EQ(r.status.error().suggestion(),
              "Wait for the lock to expire or use --force-lock to override");
    EXPECT_THAT(platform.calls(), ElementsAre("POST /locks"));
}

// The lock may be this token's own: its answer was lost after the request
// went out, or the platform names this token as the holder (the SHA-256 of
// kToken begins 63e81269). It is not given back, since another job may share
// the token; the error says how to take it over.
TEST_F(PublishPipelineTest, ALockThisTokenMayHoldIsKeptAndTheErrorSaysSo) {
    const std::string lostAnswer =
        "The lock may now be held by this token; if no other job uses this token, run again "
        "with --force-lock to take it over";
    const std::string earlierRun =
        "The holder may be an earlier run with this token; if no other job uses this token, use "
        "--force-lock to take the lock over, else --wait-lock 10m to wait for it";
    auto lockedBy = [](std::string holder) {
        return Reply(
            423, R"({"lock":{"lockedBy":")" + holder + R"(","expiresAt":"2030-01-01T00:00:00Z"}})");
    };
    struct Case {
        std::optional<ScriptedResponse> answer;  // none: the connection closes unanswered
        std::string message;                     // a prefix
        std::string suggestion;
    };
    const Case cases[] = {
        {std::nullopt,
         "failed to acquire service lock: failed to make request: Empty reply from server",
         lostAnswer},
        {Reply(201, "not json"),
         "failed to acquire service lock: failed to parse lock response: invalid JSON: ",
         lostAnswer},
        {lockedBy("Acme (token 63e81269)"), "Service is locked by Acme (token 63e81269) until ",
         earlierRun},
        {lockedBy("Acme (token 1a2b3c4d)"), "Service is locked by Acme (token 1a2b3c4d) until ",
         "Wait for the lock to expire or use --force-lock to override"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        KeepAliveServer server({c.answer});
        api::Client direct(server.url() + "/api");
        auto directWriter = publish::NewSendingWriter(direct);
        Outcome r = publishTo({direct, *directWriter, kToken, FakePlatform::kService});
        ASSERT_FALSE(r.status);
        ASSERT_TRUE(r.status.error().isUserError()) << text(r.status);
        EXPECT_THAT(r.status.error().message(), ::testing::StartsWith(c.message));
        EXPECT_EQ(r.status.error().text(), r.status.error().message());
        EXPECT_EQ(r.status.error().suggestion(), c.suggestion);
        EXPECT_THAT(server.requests(), ElementsAre("POST /api/services/svc/locks"));
    }
}

TEST_F(PublishPipelineTest, FailedReleaseOnlyWarns) {
    platform.fault("DELETE", "/locks", Reply(500, R"({"success":false,"error":"gone"})"));
    Outcome r = publish();
    ASSERT_TRUE(r.status) << text(r.status);
    EXPECT_THAT(r.out, HasSubstr("Failed to release service lock: failed to release lock: gone"));
}

TEST_F(PublishPipelineTest, ForceUploadSkipsTheSpecComparison) {
    ASSERT_TRUE(publish().status);
    settings.forceUpload = true;
    auto before = platform.count("GET /apiSpec");
    Outcome r = publish();
    ASSERT_TRUE(r.status) << text(r.status);
    EXPECT_EQ(platform.count("GET /apiSpec"), before);
    EXPECT_EQ(platform.count("POST /apiSpec"), 2);
}

TEST_F(PublishPipelineTest, InterruptDuringPageUploadsUnwindsAndReleases) {
    for (int i = 0; i < 12; ++i)
        project.write("docs/many/p" + std::to_string(i) + ".md", "# P" + std::to_string(i) + "\n");
    // The first page the platform receives stands for the user's Ctrl-C.
    platform.watch([](const RecordedRequest& r) {
        if (r.method == "POST" && r.query.find(".md&") != std::string::npos)
            util::RequestInterrupt(SIGINT);
    });
    Outcome r = publish();
    EXPECT_THAT(text(r.status), HasSubstr(": interrupted"));
    EXPECT_EQ(platform.count("POST /pages"), 0);
    EXPECT_EQ(platform.calls().back(), "DELETE /locks");
    EXPECT_TRUE(noTempPagesLeft());
}

TEST_F(PublishPipelineTest, ReadFailuresAreReportedInWalkOrder) {
    // Pages are read on several threads; the failure named is still the
    // first one a walk in lexical order meets.
    fs::create_symlink("nowhere-b", project.path() / "docs/b.md");
    fs::create_symlink("nowhere-a", project.path() / "docs/a.md");
    Outcome r = publish();
    EXPECT_THAT(text(r.status),
                HasSubstr("failed to read markdown files: error walking docs directory: failed to "
                          "read file " +
                          (project.path() / "docs/a.md").string() + ": "));
    EXPECT_EQ(platform.calls().back(), "DELETE /locks");
}

// Publishes with the hash cache in a cache folder of the test's own.
class HashCachePipelineTest : public PublishPipelineTest {
protected:
    TempDir cacheHome;
    EnvGuard xdg{"XDG_CACHE_HOME", cacheHome.path().string()};

    void SetUp() override {
        PublishPipelineTest::SetUp();
        settings.hashCache = true;
        // Files read within a grain of their last change vouch for nothing;
        // a clock two seconds ahead lets the files the set-up wrote count as
        // settled, so that the runs below use the cache.
        settings.clock = [] { return std::chrono::system_clock::now() + std::chrono::seconds(2); };
    }

    // The cache file's text (the folder holds one file per project).
    std::string cacheText() const {
        const fs::path folder = cacheHome.path() / "velto";
        if (!fs::is_directory(folder)) return "";
        std::string all;
        for (const auto& entry : fs::directory_iterator(folder)) all += ReadFile(entry.path());
        return all;
    }

    // Rewrite a file with other bytes of the same size and set its
    // modification time back, so that only its change time (in place) or its
    // file number (replaced) tells the edit.
    void sameSizeEdit(const std::string& relative, bool replace) {
        const fs::path path = project.path() / relative;
        const auto modified = fs::last_write_time(path);
        std::string bytes = ReadFile(path);
        bytes.back() = bytes.back() == 'X' ? 'Y' : 'X';
        if (replace) {
            project.write(relative + ".new", bytes);
            fs::rename(project.path() / (relative + ".new"), path);
        } else {
            project.write(relative, bytes);
        }
        fs::last_write_time(path, modified);
    }
};

TEST_F(HashCachePipelineTest, CachedRunsPublishWhatUncachedRunsWould) {
    ASSERT_TRUE(publish().status);
    for (const char* path : {"docs/setup.md", "docs/guide/usage.md", "README.md", "logo.png"})
        EXPECT_THAT(cacheText(), HasSubstr(path)) << path;

    Outcome cached = publish();
    ASSERT_TRUE(cached.status) << text(cached.status);
    EXPECT_THAT(cached.out, HasSubstr("No changes detected - everything is up to date!"));
    settings.hashCache = false;
    EXPECT_EQ(publish().out, cached.out);
    settings.hashCache = true;

    struct Case {
        const char* file;
        bool replace;
        const char* shown;
    };
    const Case edits[] = {
        {"docs/setup.md", false, "Pages to upload: docs/setup.md"},
        {"docs/guide/usage.md", true, "Pages to upload: docs/guide/usage.md"},
        {"README.md", false, "README to upload: README.md"},
        {"docs/img/logo.png", false, "Assets to upload: docs/img/logo.png"},
    };
    for (const Case& c : edits) {
        sameSizeEdit(c.file, c.replace);
        Outcome r = publish();
        ASSERT_TRUE(r.status) << c.file << ": " << text(r.status);
        EXPECT_THAT(r.out, HasSubstr(c.shown)) << c.file;
    }
    // The new image hash reached the page that shows it.
    EXPECT_THAT(publish().out, HasSubstr("No changes detected - everything is up to date!"));
}

// A page's remembered text stands only while what its links lead to is
// unchanged: an image or a page it links to that comes, changes or goes
// makes the cached run send that page, and then a run without the cache
// finds the platform as it would make it. (A page that links an image the
// platform did not have takes the image's URL once it is stored, when the
// run sends pages at all: here an edit of another page.)
TEST_F(HashCachePipelineTest, ACachedRunSendsThePagesWhoseLinksLeadToAChange) {
    project.write("docs/gallery.md", "# Gallery\n\n![Later](img/later.png)\n");
    project.write("docs/waits.md", "# Waits\n\nSee [soon][s].\n\n[s]: soon.md\n");
    ASSERT_TRUE(publish().status);
    ASSERT_THAT(publish().out, HasSubstr("No changes detected - everything is up to date!"));
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* shown;
    };
    const Case cases[] = {
        {"a linked image added",
         [&] {
             project.write("docs/img/later.png", "png-later");
             project.write("docs/guide/usage.md", "# Usage\n\nMore.\n");
         },
         "Pages to upload: docs/guide/usage.md\n"},
        {"a linked image changed", [&] { project.write("docs/img/later.png", "png-later-2"); },
         "Pages to upload: docs/gallery.md\n"},
        {"a linked page created", [&] { project.write("docs/soon.md", "# Soon\n"); },
         "Pages to upload: docs/soon.md, docs/waits.md\n"},
        {"a linked page deleted", [&] { fs::remove(project.path() / "docs/soon.md"); },
         "Pages to upload: docs/waits.md\n"},
    };
    for (const Case& c : cases) {
        c.change();
        Outcome cached = publish();
        ASSERT_TRUE(cached.status) << c.name << ": " << text(cached.status);
        EXPECT_THAT(cached.out, HasSubstr(c.shown)) << c.name;
        settings.hashCache = false;
        EXPECT_THAT(publish().out, HasSubstr("No changes detected - everything is up to date!"))
            << c.name;
        settings.hashCache = true;
    }
}

// A small ext4 file system with 128-byte inodes, which keeps whole seconds,
// mounted on a folder for as long as it lives; none where the test cannot
// mount one (not root, or no mkfs.ext4 or loop device).
class WholeSecondsFolder {
public:
    explicit WholeSecondsFolder(const fs::path& under) : m_path(under / "mnt") {
        if (::geteuid() != 0) return;
        const fs::path image = under / "fs.img";
        { std::ofstream(image).put('\0'); }
        fs::resize_file(image, 8u << 20);
        fs::create_directory(m_path);
        const std::string quiet = " >/dev/null 2>&1";
        m_mounted =
            std::system(("mkfs.ext4 -q -F -I 128 '" + image.string() + "'" + quiet).c_str()) == 0 &&
            std::system(("mount -o loop '" + image.string() + "' '" + m_path.string() + "'" + quiet)
                            .c_str()) == 0;
    }
    ~WholeSecondsFolder() {
        if (m_mounted) std::system(("umount '" + m_path.string() + "' >/dev/null 2>&1").c_str());
    }
    WholeSecondsFolder(const WholeSecondsFolder&) = delete;
    WholeSecondsFolder& operator=(const WholeSecondsFolder&) = delete;

    bool mounted() const { return m_mounted; }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// A same-size edit made just after a page was read, in the same second, on a
// file system with whole-second times, while the run goes on for more than a
// second (a slow platform) before it writes the cache: the next run must
// still see the edit.
// config.exclude takes files out of the run's lists after the walk: they
// are neither sent nor remembered in the hash cache.
TEST_F(HashCachePipelineTest, ExcludedFilesAreNeitherPublishedNorCached) {
    project.write("docs/includes/fragment.md", "# Fragment\n");
    project.write("docs/includes/shot.png", "png-shot");
    project.write("docs/img/draft.png", "png-draft");
    settings.exclude = {"includes", "docs/img/draft.*"};
    ASSERT_TRUE(publish().status);
    std::vector<std::string> paths;
    for (const auto& page : platform.pages()) paths.push_back(page["filePath"]);
    std::sort(paths.begin(), paths.end());
    EXPECT_THAT(paths, ElementsAre("README.md", "docs/guide/usage.md", "docs/setup.md"));
    EXPECT_EQ(platform.assets().size(), 1u);
    for (const char* path : {"fragment.md", "shot.png", "draft.png"})
        EXPECT_THAT(cacheText(), Not(HasSubstr(path))) << path;
}

TEST_F(HashCachePipelineTest, AnEditInTheSecondOfTheReadIsSeenWhereTimesAreWholeSeconds) {
    TempDir under;
    WholeSecondsFolder coarse(under.path());
    if (!coarse.mounted()) GTEST_SKIP() << "cannot mount an ext4 file system with 128-byte inodes";
    const fs::path root = coarse.path();
    auto put = [&root](const std::string& relative, const std::string& bytes) {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << bytes;
    };
    put("README.md", "# Payments\n");
    put("openapi.yaml", "openapi: 3.0.3\n");
    put("docs/a.md", "# A\n\nfirst\n");
    put("docs/b.md", "# B\n");
    settings.root = root;
    // The clock stands ahead of the system's once the run sends its upload,
    // as a platform that takes its time would leave it.
    std::atomic<int> aheadMs{0};
    settings.clock = [&aheadMs] {
        return std::chrono::system_clock::now() + std::chrono::milliseconds(aheadMs.load());
    };
    ASSERT_TRUE(publish().status);

    for (int attempt = 0; attempt < 10; ++attempt) {
        aheadMs = 0;
        // a.md rewritten as it was, to be stamped with this second; b.md
        // changed, so that the run sends it after every page was read.
        put("docs/a.md", "# A\n\nfirst\n");
        put("docs/b.md", "# B\n\n" + std::to_string(attempt) + "\n");
        const auto before = util::IdentifyFile((root / "docs/a.md").string());
        ASSERT_TRUE(before);
        std::atomic<bool> edited{false};
        std::atomic<bool> sameIdentity{false};
        platform.watch([&](const RecordedRequest& request) {
            if (request.method != "POST" || !request.path.ends_with("/files") || edited) return;
            edited = true;
            put("docs/a.md", "# A\n\nedit!\n");
            auto after = util::IdentifyFile((root / "docs/a.md").string());
            sameIdentity = after && *after == *before;
            aheadMs = 1500;
        });
        Outcome sending = publish();
        platform.watch({});
        ASSERT_TRUE(sending.status) << text(sending.status);
        ASSERT_TRUE(edited);
        // The edit fell into the next second: its times tell it anyway.
        if (!sameIdentity) continue;

        aheadMs = 0;
        Outcome next = publish();
        ASSERT_TRUE(next.status) << text(next.status);
        EXPECT_THAT(next.out, HasSubstr("Pages to upload: docs/a.md"));
        return;
    }
    GTEST_SKIP() << "no edit fell into the second of its read";
}

// A cache folder in a shared place, or a cache file, that someone else can
// write: what it holds would decide which edits are skipped. Here it holds
// an entry that vouches for an edited image as the platform's version.
TEST_F(HashCachePipelineTest, ACacheOthersCanWriteIsNotUsed) {
    ASSERT_TRUE(publish().status);
    const fs::path folder = cacheHome.path() / "velto";
    ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    const fs::path file = fs::directory_iterator(folder)->path();
    // What the cache names the project and the image by: the project folder
    // as the run was given it, and the image below it.
    const std::string projectName = util::PathToUtf8(settings.root);
    const std::string image = (project.path() / "docs/img/logo.png").string();
    ASSERT_THAT(cacheText(), HasSubstr(projectName));
    ASSERT_THAT(cacheText(), HasSubstr(image));

    auto restore = [&] {
        ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
        fs::permissions(folder, fs::perms::owner_all);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    };
    struct Case {
        const char* name;
        std::function<void()> open;
        std::string shown;
    };
    const std::string f = folder.string();
    std::vector<Case> cases = {
        {"folder anyone may write", [&] { fs::permissions(folder, fs::perms::all); },
         f + " can be written by others"},
        {"file its group may write",
         [&] { fs::permissions(file, fs::perms::group_write, fs::perm_options::add); },
         file.string() + " can be written by others"},
    };
    // Root can hand the folder to a user who is not there.
    if (::geteuid() == 0)
        cases.push_back({"folder of another user",
                         [&] { ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0); },
                         f + " is owned by another user"});
    for (const Case& c : cases) {
        // The platform holds the image as it is; the edit keeps its size.
        const std::string held = util::ComputeMD5String(ReadFile(image)).value();
        sameSizeEdit("docs/img/logo.png", false);
        {
            publish::HashCache forged = publish::HashCache::Load(file, projectName);
            auto now = util::IdentifyFile(image);
            ASSERT_TRUE(now);
            const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
            forged.remember(publish::CacheKind::Asset, image, {*now, held, 0}, later);
            ASSERT_TRUE(forged.save(later));
            // Were the cache trusted, it would vouch for the edited image.
            ASSERT_NE(publish::HashCache::Load(file, projectName)
                          .find(publish::CacheKind::Asset, image, *now),
                      nullptr)
                << c.name;
        }
        const std::string forgedText = ReadFile(file);
        c.open();
        Outcome r = publish();
        restore();
        ASSERT_TRUE(r.status) << c.name << ": " << text(r.status);
        EXPECT_THAT(r.out, HasSubstr("Assets to upload: docs/img/logo.png")) << c.name;
        const std::string line = "DEBUG: Hash cache not used: " + c.shown + "\n";
        const auto at = r.out.find(line);
        EXPECT_NE(at, std::string::npos) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << c.name;
        EXPECT_THAT(r.out, Not(HasSubstr("Hash cache not saved"))) << c.name;
        EXPECT_EQ(ReadFile(file), forgedText) << c.name;
    }
}

TEST_F(HashCachePipelineTest, ACacheThatCannotBeWrittenOnlyCostsTime) {
    // A file where the cache folder would go: nothing can be made below it.
    EnvGuard blocked("XDG_CACHE_HOME", project.write("not-a-folder", "x").string());
    Outcome r = publish();
    ASSERT_TRUE(r.status) << text(r.status);
    EXPECT_THAT(r.out, HasSubstr("Documentation published successfully!"));
    const std::string line = "DEBUG: Hash cache not saved: ";
    auto at = r.out.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.find(line, at + 1), std::string::npos);
    EXPECT_EQ(platform.pages().size(), 3u);
}

}  // namespace
}  // namespace velto::test
