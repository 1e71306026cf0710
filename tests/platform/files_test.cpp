// File upload with its content check, path refusals, deletion, and the
// public storage URLs.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform_client.hpp"
#include "raw_connection.hpp"
#include "support/platform_launcher.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Uploads, fetches and deletes files on a running server and compares the answers with the
// recorded state and with the data folder on disk. The fixture gives each test a fresh server and
// service, with members built in declaration order because each needs the one before. Tests
// outside the fixture start their own server, either to pass it options or to kill and restart it.
// Where a test cares about folders or leftovers it looks at the disk itself, since the API answers
// alone would not show them.
class FilesTest : public ::testing::Test {
protected:
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    std::string id = api.createService("files", "org-1");

    json storedFiles() { return platform.state(id)["files"]; }
    // GET a storage URL (no token: these are public).
    httplib::Result fetch(const std::string& url) {
        // Storage URLs are absolute while the HTTP client takes a path, so the base URL is cut off
        // by length. The URL must therefore start with this server's base URL.
        return platform.client().Get(url.substr(platform.baseUrl().size()));
    }
};

TEST_F(FilesTest, AnUploadedFileIsServedAtItsStorageUrl) {
    // The length 8 is given explicitly, and 3000 zero bytes sit in the middle, so code that treats
    // the body as text ending at a zero would shorten it. In all it is 3011 bytes.
    std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\0') + "end";
    auto a = api.upload(id, "docs/img/a b.png", bytes);
    ASSERT_EQ(a.status, 200) << a.raw;
    const json& f = a.body["file"];
    EXPECT_EQ(f["path"], "docs/img/a b.png");
    EXPECT_EQ(f["size"], bytes.size());
    EXPECT_EQ(f["hash"], util::ComputeMD5String(bytes).value());
    EXPECT_EQ(f["contentType"], "image/png");
    // Each path segment is escaped but the slashes stay, so the space becomes %20.
    EXPECT_EQ(f["storageUrl"], platform.baseUrl() + "/storage/" + id + "/docs/img/a%20b.png");
    EXPECT_TRUE(std::string(f["updatedAt"]).ends_with("Z"));

    auto served = fetch(f["storageUrl"]);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, bytes);
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/png");

    // A new upload replaces the content.
    ASSERT_EQ(api.upload(id, "docs/img/a b.png", "new").status, 200);
    EXPECT_EQ(fetch(f["storageUrl"])->body, "new");
    // Still a single entry, now with the new size: the second upload replaced the record and did
    // not add one.
    EXPECT_EQ(storedFiles(), json::array({{{"path", "docs/img/a b.png"}, {"size", 3}}}));
}

TEST_F(FilesTest, QueryPathsAreDecodedAsFormValues) {
    std::string hash = util::ComputeMD5String("x").value();
    // In a query a plus sign means a space and %2B a real plus, so this path reads "docs/a
    // b+c.md". The delete below sends the same encoding and finds the file only if both requests
    // decode it alike.
    auto spaced = api.postRaw("/api/services/" + id + "/files?path=docs%2Fa+b%2Bc.md&hash=" + hash,
                              "x", "application/octet-stream");
    ASSERT_EQ(spaced.status, 200) << spaced.raw;
    EXPECT_EQ(spaced.body["file"]["path"], "docs/a b+c.md");
    EXPECT_EQ(api.del("/api/services/" + id + "/files?path=docs%2Fa+b%2Bc.md").status, 200);
}

TEST_F(FilesTest, ABodyThatDoesNotMatchItsHashIsNotStored) {
    // The hash is well formed but belongs to other content. The two requests after it cover a
    // malformed hash and a missing one.
    auto a = api.upload(id, "docs/page.md", "hello", util::ComputeMD5String("other").value());
    EXPECT_EQ(a.status, 400) << a.raw;
    EXPECT_EQ(a.body["success"], false);
    EXPECT_EQ(api.upload(id, "docs/page.md", "hello", "not-a-hash").status, 400);
    EXPECT_EQ(api.postRaw("/api/services/" + id + "/files?path=a.md", "x", "text/plain").status,
              400);  // no hash at all
    EXPECT_EQ(storedFiles(), json::array());
    // A refused upload must not leave its folder behind either.
    EXPECT_FALSE(std::filesystem::exists(platform.dataDir() / "files" / id / "docs"));
}

TEST_F(FilesTest, UnsafePathsAreRefused) {
    // The cases are an empty path, an absolute one, dot segments at the start, middle and end, a
    // backslash, an empty segment, a trailing slash and a control character. Upload and deletion
    // must both refuse them.
    for (std::string path : {"", "/etc/passwd", "..", "../x.md", "docs/../../x.md", "a/..",
                             "docs\\x.md", "docs//x.md", "./x.md", "docs/", "a\x01.md"}) {
        SCOPED_TRACE(path);
        auto a = api.upload(id, path, "data");
        EXPECT_EQ(a.status, 400) << a.raw;
        EXPECT_EQ(a.body["success"], false);
        // The path is escaped so that characters such as the backslash and the control byte arrive
        // as part of the value.
        EXPECT_EQ(
            api.del("/api/services/" + id + "/files?path=" + PlatformClient::escape(path)).status,
            400);
    }
    EXPECT_EQ(
        api.postRaw("/api/services/" + id + "/files?hash=" + util::ComputeMD5String("d").value(),
                    "d", "text/plain")
            .status,
        400);  // no path at all
    EXPECT_EQ(storedFiles(), json::array());
    // Climbing out of the service's folder through the public URL is answered 404 as well.
    EXPECT_EQ(fetch(platform.baseUrl() + "/storage/" + id + "/../platform.db")->status, 404);
}

TEST_F(FilesTest, DeleteRemovesAFileAndReports404WhenMissing) {
    ASSERT_EQ(api.upload(id, "docs/a/b.md", "text").status, 200);
    std::string url =
        "/api/services/" + id + "/files?path=" + PlatformClient::escape("docs/a/b.md");
    auto deleted = api.del(url);
    EXPECT_EQ(deleted.status, 200) << deleted.raw;
    EXPECT_EQ(storedFiles(), json::array());
    // Removing the last file also removes the folders it leaves empty, here docs/a and then docs.
    EXPECT_FALSE(std::filesystem::exists(platform.dataDir() / "files" / id / "docs"));
    auto again = api.del(url);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body["success"], false);
    EXPECT_EQ(fetch(platform.baseUrl() + "/storage/" + id + "/docs/a/b.md")->status, 404);
}

TEST_F(FilesTest, AFileAndAFolderOfTheSameNameConflict) {
    // With docs/a stored as a file, docs/a/b.md would need a folder of that name. The second pair
    // tries the reverse, a file where img/c is already a folder.
    ASSERT_EQ(api.upload(id, "docs/a", "file").status, 200);
    EXPECT_EQ(api.upload(id, "docs/a/b.md", "x").status, 409);
    ASSERT_EQ(api.upload(id, "img/c/d.png", "x").status, 200);
    EXPECT_EQ(api.upload(id, "img/c", "x").status, 409);
    EXPECT_EQ(storedFiles().size(), 2u);
}

TEST_F(FilesTest, AnotherOrganizationCannotUploadOrDelete) {
    PlatformClient other{platform, platform.otherToken()};
    EXPECT_EQ(other.upload(id, "x.md", "x").status, 403);
    // The file is stored by its owner before the other organization tries to delete it, so the 403
    // is about access and not about a missing file.
    ASSERT_EQ(api.upload(id, "x.md", "x").status, 200);
    EXPECT_EQ(other.del("/api/services/" + id + "/files?path=x.md").status, 403);
    EXPECT_EQ(storedFiles().size(), 1u);
}

// A refused upload removes the folders made for it. Uploads running beside
// it into the same new folders must still land: in each round the uploads
// start together into a folder nobody has made yet, and every other one is
// refused for its hash.
TEST_F(FilesTest, ConcurrentUploadsIntoNewFoldersSurviveRefusedOnes) {
    constexpr int kUploaders = 10;
    constexpr int kRounds = 60;
    // The count must equal the number of threads, and each thread must arrive in each round. A
    // thread that left its loop early would block the others forever, so failures are collected
    // and the loop goes on.
    std::barrier start(kUploaders);
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> uploaders;
    for (int t = 0; t < kUploaders; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run.
        uploaders.emplace_back([&, t] {
            PlatformClient client{platform, platform.token()};
            bool refused = t % 2 == 1;
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                // All uploaders of a round share the folder chain but write their own file: in
                // round 3 uploader 4 sends "r3/a/b/c/f4.md".
                auto path = fmt::format("r{}/a/b/c/f{}.md", round, t);
                auto a = client.upload(id, path, "page " + path,
                                       refused ? std::string(32, '0') : std::string());
                if (a.status != (refused ? 400 : 200)) {
                    std::lock_guard lock(mutex);
                    failures.push_back(fmt::format("{}: {} {}", path, a.status, a.raw));
                }
            }
        });
    }
    for (auto& t : uploaders) t.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
    // Half of the uploaders are refused, so 60 rounds of 10 leave 300 files.
    EXPECT_EQ(storedFiles().size(), std::size_t{kRounds * kUploaders / 2});
}

TEST(FileLimits, ABodyOverTheLimitIsRefusedWith413) {
    PlatformLauncher platform({"--max-body", "1K"});
    PlatformClient api{platform, platform.token()};
    std::string id = api.createService("limits", "org-1");
    // The limit of 1K is 1024 bytes: 4096 is refused, while the upload at the end has exactly 1024
    // and is accepted.
    auto big = api.upload(id, "big.bin", std::string(4096, 'x'));
    EXPECT_EQ(big.status, 413) << big.raw;
    EXPECT_EQ(big.body["success"], false);
    EXPECT_EQ(platform.state(id)["files"], json::array());
    // The server goes on serving, within the limit.
    EXPECT_EQ(api.upload(id, "small.bin", std::string(1024, 'x')).status, 200);
}

// The temporary files of unfinished uploads below a folder.
std::vector<std::filesystem::path> unfinishedUploads(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    // With an error code, a folder that does not exist yet gives an empty walk instead of an
    // exception. The callers need this while they wait for the first upload.
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
        if (entry.path().filename().string().starts_with(".velto-upload-"))
            out.push_back(entry.path());
    return out;
}

TEST(CrashedUpload, LeavesNothingBehindAfterARestart) {
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    std::string id = api.createService("crashed", "org-1");
    std::string body(1024 * 1024, 'x');
    RawConnection upload(platform.port());
    // A raw connection is used because the request must stay unfinished: the full length is
    // announced but only half of the body follows, so the server keeps waiting with its temporary
    // file open.
    upload.send(
        fmt::format("POST /api/services/{}/files?path=deep/er/a.bin&hash={} HTTP/1.1\r\nHost: p\r\n"
                    "Authorization: Bearer {}\r\nContent-Length: {}\r\n\r\n",
                    id, util::ComputeMD5String(body).value(), platform.token(), body.size()));
    upload.send(std::string_view(body).substr(0, body.size() / 2));
    auto files = platform.dataDir() / "files";
    // The temporary file appears in the server's own time, so this polls for up to about ten
    // seconds (1000 times 10 ms).
    for (int i = 0; i < 1000 && unfinishedUploads(files).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(unfinishedUploads(files).size(), 1u);

    platform.crash();
    // The file is still there after the crash, which proves that the restart is what removes it.
    ASSERT_EQ(unfinishedUploads(files).size(), 1u);
    platform.restart();
    EXPECT_EQ(unfinishedUploads(files), std::vector<std::filesystem::path>{});
    // The folders made for the upload went with it: "deep" can be a file.
    EXPECT_EQ(api.upload(id, "deep", "now a file").status, 200);
}

// What the server has answered for is there after it is killed: files sent
// at once (whose folder flushes are shared) and the records committed with
// the database's lighter flushing.
TEST(CrashedServer, KeepsEverythingItAnswered) {
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    std::string id = api.createService("killed", "org-1");
    constexpr int kFiles = 24;
    std::vector<std::thread> senders;
    // Sized before the threads start, so each writes only its own element and no lock is needed.
    std::vector<int> statuses(kFiles);
    for (int i = 0; i < kFiles; ++i)
        senders.emplace_back([&, i] {
            PlatformClient own{platform, platform.token()};
            statuses[i] =
                own.upload(id, fmt::format("docs/p{}.md", i), fmt::format("page {}", i)).status;
        });
    for (auto& sender : senders) sender.join();
    for (int status : statuses) ASSERT_EQ(status, 200);
    nlohmann::json pages = nlohmann::json::array();
    for (int i = 0; i < kFiles; ++i)
        pages.push_back({{"filePath", fmt::format("docs/p{}.md", i)},
                         {"title", fmt::format("P{}", i)},
                         {"order", i},
                         {"hash", util::ComputeMD5String(fmt::format("page {}", i)).value()}});
    ASSERT_EQ(api.post("/api/services/" + id + "/pages", {{"pages", pages}}).status, 200);

    // The server is killed right after its last answer, with no orderly shutdown that could still
    // write something out.
    platform.crash();
    platform.restart();
    Answer listed = api.get("/api/services/" + id + "/pages");
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.body["pages"].size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        // Read from disk and not through the server. A missing file gives an empty text and fails
        // the comparison.
        std::ifstream in(platform.dataDir() / "files" / id / fmt::format("docs/p{}.md", i));
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, fmt::format("page {}", i));
    }
}

}  // namespace
}  // namespace velto::test
