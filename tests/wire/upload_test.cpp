// File uploads: the request, the answer, the bound on concurrent uploads and
// constant memory for large files.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

#include "support/temp_dir.hpp"
#include "util/hash.hpp"
#include "wire_fixture.hpp"

namespace velto::test {
namespace {

using namespace std::chrono_literals;

class UploadTest : public WireTest {
protected:
    TempDir dir;
};

// The type depends on what follows the last dot of the file name, in any case. "i.tar.gz" counts
// as gz, which has no type of its own here; a dot in a directory name doesn't count; and in
// "x.png\name" the backslash is an ordinary character, so the extension isn't png. Everything
// unmatched becomes application/octet-stream.
TEST_F(UploadTest, ContentTypeComesFromTheLocalExtension) {
    struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"a.png", "image/png"},
        {"b.PNG", "image/png"},
        {"c.jpg", "image/jpeg"},
        {"d.JpEg", "image/jpeg"},
        {"e.gif", "image/gif"},
        {"f.svg", "image/svg+xml"},
        {"g.pdf", "application/pdf"},
        {"h.md", "application/octet-stream"},
        {"i.tar.gz", "application/octet-stream"},
        {"dir.png/plain", "application/octet-stream"},
        {"x.png\\name", "application/octet-stream"},
        {"noext", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        auto path = dir.write(c.name, "data");
        ASSERT_TRUE(client.UploadServiceFile(kToken, "s", path.string(), c.name)) << c.name;
        EXPECT_EQ(server.lastRequest().header("Content-Type"), c.type) << c.name;
    }
}

TEST_F(UploadTest, SendsTheRawBytesUnderTheEscapedPath) {
    // The explicit length is needed because the data contains zero bytes: without it the string
    // would end after the 8-byte PNG signature. 8 signature bytes, 2 zeros and "binary" make 16.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0binary", 16);
    auto path = dir.write("img.png", bytes);
    server.respond(201, R"({"success":true,"file":{"path":"docs/my img.png","size":16,
        "storageUrl":"https://cdn/x","contentType":"image/png","updatedAt":{"seconds":9}}})");
    auto record = client.UploadServiceFile(kToken, "svc1", path.string(), "docs/my img.png");
    ASSERT_TRUE(record) << record.error().text();

    std::string hash = util::ComputeMD5String(bytes).value();
    RecordedRequest r = server.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/services/svc1/files");
    // The remote path is form-encoded: the slash becomes %2F and the space a plus sign. The hash
    // is the MD5 of the file's bytes.
    EXPECT_EQ(r.query, "path=docs%2Fmy+img.png&hash=" + hash);
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(r.header("Content-Length"), "16");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(kToken));
    // Without an Expect header the client doesn't ask the server for a 100 Continue before it
    // sends the body.
    EXPECT_FALSE(r.hasHeader("Expect"));

    // The platform sent no hash, so the local one stands; updatedAt is not kept.
    EXPECT_EQ(record->Hash, hash);
    EXPECT_EQ(record->Path, "docs/my img.png");
    EXPECT_EQ(record->Size, 16);
    EXPECT_EQ(record->StorageURL, "https://cdn/x");
    EXPECT_EQ(record->ContentType, "image/png");
    EXPECT_EQ(record->UpdatedAt, api::Timestamp{});

    // A hash in the answer wins over the local one. The other fields may be missing without making
    // the upload fail.
    server.respond(200, R"({"success":true,"file":{"hash":"remote"}})");
    record = client.UploadServiceFile(kToken, "svc1", path.string(), "img.png");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Hash, "remote");
}

// Both failures arise before the network is used. The hash is part of the request's query, so a
// file that can't be read fails while being hashed, and the message shows that step.
TEST_F(UploadTest, LocalFailuresSendNothing) {
    auto empty = dir.write("empty.png", "");
    EXPECT_EQ(errorText(client.UploadServiceFile(kToken, "s", empty.string(), "e.png")),
              "file is empty (0 bytes): " + empty.string());
    auto missing = (dir.path() / "missing.png").string();
    EXPECT_EQ(errorText(client.UploadServiceFile(kToken, "s", missing, "m.png")),
              "failed to calculate file hash: open " + missing + ": no such file or directory");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadTest, ARedirectSendsTheStreamedBodyAgain) {
    ScriptedResponse redirect;
    // A 307 keeps the method and the body, so the client has to read the file again from its start
    // for the second request. A stream left at its end would send nothing.
    redirect.status = 307;
    redirect.body = "";
    redirect.headers = {{"Location", "/api/moved"}};
    server.respond(redirect);
    server.respond(200, R"({"success":true,"file":{"path":"a.bin"}})");
    auto path = dir.write("a.bin", std::string(100000, 'z'));
    auto record = client.UploadServiceFile(kToken, "s", path.string(), "a.bin");
    ASSERT_TRUE(record) << record.error().text();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/api/moved");
    // The size and the content are checked for the second request, since that is the one which
    // needs the rewound file.
    EXPECT_EQ(requests[1].bodySize, 100000u);
    EXPECT_EQ(requests[1].body, std::string(100000, 'z'));
}

TEST_F(UploadTest, ManyUploadsAtMostTenAtOnceAndFailuresGathered) {
    std::vector<api::UploadItem> items;
    for (int i = 0; i < 25; ++i) {
        std::string name = "f" + std::to_string(i) + ".png";
        items.push_back({dir.write(name, "content " + name).string(), "img/" + name});
    }
    server.handle([](const RecordedRequest& r) {
        ScriptedResponse answer;
        // The delay makes uploads overlap; with instant answers the count in flight could stay at
        // 1 and the bound would go untested.
        answer.delay = 40ms;
        bool fails =
            r.query.starts_with("path=img%2Ff3.png") || r.query.starts_with("path=img%2Ff17.png");
        answer.status = fails ? 500 : 200;
        answer.body = fails ? "boom" : R"({"success":true,"file":{"path":"p"}})";
        return answer;
    });
    auto result = client.UploadServiceFiles(kToken, "s", items);

    EXPECT_EQ(server.requests().size(), 25u);
    EXPECT_LE(server.maxInFlight(), 10);
    // The lower bound rules out uploads made one after another, which would also satisfy the limit
    // of ten.
    EXPECT_GT(server.maxInFlight(), 1);
    // 25 files less the 2 scripted failures: one failed upload neither stops the others nor
    // discards their records.
    EXPECT_EQ(result.records.size(), 23u);
    ASSERT_TRUE(result.error);
    const std::string a = "failed to upload img/f3.png: API error: boom\n";
    const std::string b = "failed to upload img/f17.png: API error: boom\n";
    // Failures are listed in an order that depends on which upload finishes first, so either order
    // is accepted.
    EXPECT_THAT(result.error->text(),
                testing::AnyOf("some uploads failed:\n" + a + b, "some uploads failed:\n" + b + a));

    // An empty list is a success with no records, not an error.
    auto none = client.UploadServiceFiles(kToken, "s", {});
    EXPECT_TRUE(none.records.empty());
    EXPECT_FALSE(none.error);
}

// Uploads ten at a time keep their connections: a file after the first ten
// goes out on a connection an earlier one left open, not on a new one.
TEST(UploadConnections, AreKeptForTheNextFiles) {
    TempDir dir;
    std::vector<api::UploadItem> items;
    // 60 files are many more than the uploads that may run at once, so most of them have to find a
    // connection already open.
    for (int i = 0; i < 60; ++i) {
        std::string name = "f" + std::to_string(i) + ".png";
        items.push_back({dir.write(name, "content " + name).string(), "img/" + name});
    }
    ScriptedResponse stored;
    stored.body = R"({"success":true,"file":{"path":"p"}})";
    KeepAliveServer server({stored});
    api::Client client(server.url() + "/api");
    auto result = client.UploadServiceFiles(kToken, "s", items);
    ASSERT_FALSE(result.error) << result.error->text();
    EXPECT_EQ(server.requests().size(), 60u);
    // One connection for each concurrent upload is the most allowed. Opening a new one per file
    // would give 60.
    EXPECT_LE(server.connections(), static_cast<int>(api::kMaxConcurrentUploads));
}

long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB and records the peak, which never falls. It can therefore show
    // growth between two readings, but not memory that was given back.
    return usage.ru_maxrss;
}

TEST(UploadMemory, LargeFileStreamsInConstantMemory) {
    // The server runs in this same process, so a body it kept would count towards the memory
    // measured below.
    ScriptedServer::Options options;
    options.bodyLimit = 0;  // count the bytes, keep none
    ScriptedServer server(options);
    api::Client client(server.url() + "/api");
    TempDir dir;

    // Warm up every lazily grown buffer with a small upload first.
    auto small = dir.write("small.bin", std::string(1 << 20, 'x'));
    ASSERT_TRUE(client.UploadServiceFile(kToken, "s", small.string(), "small.bin"));

    // 200 MiB is far above the 32 MiB of growth allowed at the end, so holding the whole file in
    // memory would clearly fail the test.
    constexpr off_t kSize = 200 * 1024 * 1024;
    auto big = dir.path() / "big.bin";
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);  // sparse: no disk blocks, reads as zeros
    ::close(fd);

    // Read after the small upload, so that buffers which grow on first use are already part of the
    // baseline.
    long before = maxRssKiB();
    auto record = client.UploadServiceFile(kToken, "s", big.string(), "big.bin");
    long growthKiB = maxRssKiB() - before;
    ASSERT_TRUE(record) << record.error().text();
    // The full size must have arrived; otherwise low memory use could simply mean that the upload
    // was cut short.
    EXPECT_EQ(server.lastRequest().bodySize, static_cast<std::size_t>(kSize));
    EXPECT_LT(growthKiB, 32 * 1024) << "memory grew with the file's size";
}

}  // namespace
}  // namespace velto::test
