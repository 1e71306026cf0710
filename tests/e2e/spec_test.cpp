// velto spec publish and velto spec delete against a real velto-platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cli_runner.hpp"
#include "support/credential_store.hpp"
#include "support/platform_launcher.hpp"
#include "util/hash.hpp"
#include "util/time.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Drives spec publish and spec delete through the velto binary, then checks both sides: what the
// run printed and what the platform recorded and now holds. Each test starts from a fresh fixture
// with a project file, stored credentials, a specification file and one service with nothing
// published. The common thread is the service lock: a run takes it, works, and releases it on
// success, on failure and on Ctrl-C, but must not release one it was refused. The case tables are
// built before any fixture exists, so they reach it through function arguments.
constexpr const char* kSpec = "openapi: 3.0.3\ninfo:\n  title: Payments\npaths: {}\n";
constexpr const char* kLoginHint = "\nUse 'velto auth login' to set up an API token";
// Last line on standard output of a run that held the lock and could release it; a failed release
// adds a warning after it.
constexpr const char* kRelease = "Releasing service lock...\n";

// The lock's expiry depends on the clock: check its form and replace it, so
// that the rest of the output can be compared whole.
std::string maskLockTime(std::string out) {
    static constexpr std::string_view kLead = "Service locked until: ";
    std::size_t at = out.find(kLead);
    if (at == std::string::npos) return out;
    at += kLead.size();
    // If no newline follows, end is npos and end - at is a very large count, which substr and
    // replace both cut at the end of the string.
    std::size_t end = out.find('\n', at);
    std::string stamp = out.substr(at, end - at);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A bad
    // stamp is reported and still masked.
    EXPECT_TRUE(util::ParseRFC3339(stamp).has_value()) << "not RFC 3339: " << stamp;
    EXPECT_EQ(stamp.find('.'), std::string::npos) << "not whole seconds: " << stamp;
    return out.replace(at, end - at, "<T>");
}

// Members are public because the case tables reach them from lambdas outside the class, through a
// SpecTest reference. id is set only at the end of SetUp, and each test gets its own platform and
// runner.
class SpecTest : public ::testing::Test {
public:
    PlatformLauncher platform;
    CliRunner velto;
    std::string id;

    void SetUp() override {
        velto.setEnv("VELTO_API_URL", platform.apiUrl());
        velto.homeDir().write(kCredentialStore, CredentialStoreWith(platform.token()));
        velto.work().write("velto.yaml", "service: Payments\nslug: payments\n");
        velto.work().write("specs/openapi.yaml", kSpec);
        id = createService("Payments", "payments");
    }

    // Create the service straight through the platform, so that these tests
    // do not depend on docs publish.
    std::string createService(const std::string& name, const std::string& slug) {
        nlohmann::json body = {
            {"name", name}, {"slug", slug}, {"organizationId", PlatformLauncher::kOrgId}};
        auto res = platform.client().Post("/api/services",
                                          {{"Authorization", "Bearer " + platform.token()}},
                                          body.dump(), "application/json");
        // Throws because ASSERT needs a void function; GoogleTest reports an exception from SetUp
        // as a failed test.
        if (!res || res->status != 201) throw std::runtime_error("could not create the service");
        return nlohmann::json::parse(res->body)["service"]["id"].get<std::string>();
    }

    CliResult publish(const std::string& path = "specs/openapi.yaml",
                      std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"spec", "publish", path};
        args.insert(args.end(), extra.begin(), extra.end());
        return velto.run(args);
    }

    CliResult remove(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"spec", "delete"};
        args.insert(args.end(), extra.begin(), extra.end());
        return velto.run(args);
    }

    nlohmann::json state() { return platform.state(id); }

    // What both commands print from finding the service to holding the lock. The expiry is already
    // masked here, so this matches only output passed through maskLockTime.
    std::string preamble() const {
        return "Using organization: Test Org\nUsing service 'Payments' with ID: " + id +
               "\nAcquiring service lock...\nService locked until: <T>\n";
    }

    // The requests the platform received whose method and path match.
    std::vector<nlohmann::json> requests(const std::string& method, const std::string& suffix) {
        // Matching by suffix saves spelling out the service id: '/locks' is enough for the lock
        // path of any service. Only requests since the last clearRequests are there to be found.
        std::vector<nlohmann::json> out;
        for (const auto& r : platform.requests())
            if (r["method"] == method && r["path"].get<std::string>().ends_with(suffix))
                out.push_back(r);
        return out;
    }

    std::string lockOperation() {
        // Takes the latest acquire, which matters when a refused run came before. Parsing and
        // dumping puts the keys in alphabetical order and drops spaces, so the result can be
        // compared as text whatever order the binary sent; an empty string means that no lock was
        // asked for.
        auto acquires = requests("POST", "/locks");
        if (acquires.empty()) return "";
        return nlohmann::json::parse(acquires.back()["bodyText"].get<std::string>()).dump();
    }
};

// Three publishes in one test because each depends on the one before: the first finds nothing, the
// second finds its own hash, the third finds a different one.
TEST_F(SpecTest, PublishNewThenUnchangedThenChanged) {
    CliResult first = publish();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(maskLockTime(first.out), "Publishing OpenAPI spec: specs/openapi.yaml\n" +
                                           preamble() +
                                           "No existing API spec found - will upload\n"
                                           "Uploading API spec file...\n"
                                           "✅ API spec uploaded successfully!\n"
                                           "✅ API specification published successfully!\n" +
                                           kRelease);
    EXPECT_THAT(first.err, IsEmpty());
    EXPECT_EQ(lockOperation(), R"({"forceAcquire":false,"operation":"cli-spec-publish"})");
    std::string hash = util::ComputeMD5String(kSpec).value();
    nlohmann::json s = state();
    EXPECT_EQ(s["apiSpec"]["filePath"], "openapi.yaml");
    EXPECT_EQ(s["apiSpec"]["format"], "openapi");
    EXPECT_EQ(s["apiSpec"]["hash"], hash);
    EXPECT_EQ(s["apiSpec"]["size"], std::string(kSpec).size());
    EXPECT_EQ(s["files"], nlohmann::json::parse(R"([{"path":"openapi.yaml","size":)" +
                                                std::to_string(std::string(kSpec).size()) + "}]"));
    EXPECT_TRUE(s["lock"].is_null());

    platform.clearRequests();
    CliResult same = publish("specs/openapi.yaml", {"--yes"});
    ASSERT_EQ(same.status, 0) << same.out << same.err;
    // An unchanged file still takes and releases the lock; only the upload and the attach are left
    // out.
    EXPECT_EQ(maskLockTime(same.out), "Publishing OpenAPI spec: specs/openapi.yaml\n" + preamble() +
                                          "API spec unchanged - no upload needed\n"
                                          "✅ API specification published successfully!\n" +
                                          kRelease);
    EXPECT_THAT(requests("POST", "/files"), IsEmpty());
    EXPECT_THAT(requests("POST", "/apiSpec"), IsEmpty());
    EXPECT_EQ(requests("DELETE", "/locks").size(), 1u);

    // Another file, deeper and with a .json name: stored under its last
    // element, and still attached as "openapi".
    std::string changed = R"({"openapi":"3.1.0","paths":{}})";
    velto.work().write("build/v2/openapi.json", changed);
    std::string newHash = util::ComputeMD5String(changed).value();
    CliResult third = publish("./build/v2/openapi.json");
    ASSERT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_THAT(third.out, HasSubstr("Service locked until: "));
    EXPECT_THAT(third.out, EndsWith("API spec has changed (hash: " + hash + " -> " + newHash +
                                    ") - will upload\n"
                                    "Uploading API spec file...\n"
                                    "✅ API spec uploaded successfully!\n"
                                    "✅ API specification published successfully!\n" +
                                    kRelease));
    // Nothing was cleared after the second publish, so a single upload here covers both runs: none
    // from the unchanged one, one from this.
    auto uploads = requests("POST", "/files");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["query"], "path=openapi.json&hash=" + newHash);
    s = state();
    EXPECT_EQ(s["apiSpec"]["filePath"], "openapi.json");
    EXPECT_EQ(s["apiSpec"]["format"], "openapi");
    EXPECT_EQ(s["apiSpec"]["hash"], newHash);
    EXPECT_TRUE(s["lock"].is_null());
}

// Deleting works in two steps, first the stored file and then the record on the service; both must
// be gone afterwards and the lock released.
TEST_F(SpecTest, DeleteRemovesFileAndRecordAndRepeatsCleanly) {
    ASSERT_EQ(publish().status, 0);
    std::string hash = util::ComputeMD5String(kSpec).value();

    CliResult first = remove();
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(maskLockTime(first.out), "Deleting OpenAPI specification...\n" + preamble() +
                                           "Found API specification: openapi.yaml (hash: " + hash +
                                           ")\n"
                                           "Attempting to delete storage file: openapi.yaml\n"
                                           "✅ Storage file deleted successfully\n"
                                           "Deleting API specification from service...\n"
                                           "✅ API specification deleted successfully!\n" +
                                           kRelease);
    EXPECT_THAT(first.err, IsEmpty());
    EXPECT_EQ(lockOperation(), R"({"forceAcquire":false,"operation":"cli-spec-delete"})");
    nlohmann::json s = state();
    EXPECT_TRUE(s["apiSpec"].is_null());
    EXPECT_THAT(s["files"], IsEmpty());
    EXPECT_TRUE(s["lock"].is_null());

    // With no record left the command warns and skips the stored file, but still goes through the
    // deletion step and ends with 0. The second pass shows that a repeat after an empty delete
    // behaves the same.
    for (int run = 0; run < 2; ++run) {
        CliResult again = remove();
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(maskLockTime(again.out),
                  "Deleting OpenAPI specification...\n" + preamble() +
                      "Warning: No API specification found for this service\n"
                      "Deleting API specification from service...\n"
                      "✅ API specification deleted successfully!\n" +
                      kRelease);
    }
}

TEST_F(SpecTest, FailedFileDeletionAndFailedReleaseOnlyWarn) {
    ASSERT_EQ(publish().status, 0);
    platform.addFault({{"method", "DELETE"},
                       {"pathPrefix", "/api/services/" + id + "/files"},
                       {"status", 500},
                       {"body", R"({"success":false,"error":"disk on fire"})"},
                       {"times", 1}});
    // Planted after publish() has finished: its own release is also a DELETE on this path and
    // would use up the single fault.
    platform.addFault({{"method", "DELETE"},
                       {"pathPrefix", "/api/services/" + id + "/locks"},
                       {"status", 500},
                       {"times", 1}});

    CliResult r = remove();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The two faults show where the reason comes from: the first has a JSON body whose error field
    // is printed, the second is given no body and the text 'injected fault' appears.
    EXPECT_THAT(r.out, EndsWith("Attempting to delete storage file: openapi.yaml\n"
                                "Warning: Failed to delete storage file openapi.yaml: "
                                "failed to delete service file: disk on fire\n"
                                "Continuing with API spec deletion...\n"
                                "Deleting API specification from service...\n"
                                "✅ API specification deleted successfully!\n"
                                "Releasing service lock...\n"
                                "Warning: failed to release service lock: "
                                "failed to release lock: injected fault\n"));
    EXPECT_THAT(r.err, IsEmpty());
    nlohmann::json s = state();
    EXPECT_TRUE(s["apiSpec"].is_null());
    EXPECT_EQ(s["files"].size(), 1u);  // left behind; the next run tries it again
}

// name becomes part of the test name, so it may hold only letters, digits and underscores and must
// be unique in its suite.
struct LockCase {
    const char* name;
    std::vector<std::string> args;
};

// Runs each lock test once for publish and once for delete, on top of the SpecTest setup.
class SpecLockTest : public SpecTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(SpecLockTest, HeldLockRefusesWithoutForceAndIsTakenOverWithIt) {
    platform.plantLock(id, "Other CI");
    platform.clearRequests();

    CliResult locked = velto.run(GetParam().args);
    EXPECT_EQ(locked.status, 1);
    // The lock belongs to another holder, so no hint about this token's earlier runs may follow;
    // the output must end at the acquiring line.
    EXPECT_THAT(locked.out, EndsWith("Acquiring service lock...\n"));
    // The message is matched up to 'until ' because the time after it varies. It appears twice,
    // once as the command's error and once as the closing line.
    EXPECT_THAT(locked.err, AllOf(HasSubstr("Error: failed to acquire service lock: service is "
                                            "locked by Other CI until "),
                                  HasSubstr("❌ failed to acquire service lock: service is "
                                            "locked by Other CI until ")));
    // A refused run does not own the lock, so it must not send a release; that could free the
    // service under the other holder.
    EXPECT_THAT(requests("DELETE", "/locks"), IsEmpty());
    EXPECT_FALSE(state()["lock"].is_null());

    std::vector<std::string> forced = GetParam().args;
    forced.push_back("--force-lock");
    CliResult taken = velto.run(forced);
    EXPECT_EQ(taken.status, 0) << taken.out << taken.err;
    EXPECT_THAT(taken.out, EndsWith(kRelease));
    EXPECT_THAT(lockOperation(), HasSubstr(R"("forceAcquire":true)"));
    EXPECT_TRUE(state()["lock"].is_null());
}

TEST_P(SpecLockTest, ALockHeldByThisTokenSaysHowToTakeItOver) {
    // Taken directly with the same token as the binary's, as an earlier run that never released it
    // would leave it.
    auto taken = platform.client().Post("/api/services/" + id + "/locks",
                                        {{"Authorization", "Bearer " + platform.token()}},
                                        R"({"operation":"cli-publish"})", "application/json");
    ASSERT_TRUE(taken && taken->status == 200);

    CliResult locked = velto.run(GetParam().args);
    EXPECT_EQ(locked.status, 1);
    EXPECT_THAT(locked.err, HasSubstr("❌ failed to acquire service lock: service is locked by "
                                      "Test Org (token "));
    EXPECT_THAT(locked.out,
                EndsWith("Acquiring service lock...\n"
                         "ℹ️ 💡 The holder may be an earlier run with this token; if no "
                         "other job uses this token, use --force-lock to take the "
                         "lock over, else --wait-lock 10m to wait for it\n"));
    // Sharing the token does not make the lock this run's own: it is refused and the lock stays in
    // place.
    EXPECT_FALSE(state()["lock"].is_null());
}

INSTANTIATE_TEST_SUITE_P(Commands, SpecLockTest,
                         ::testing::Values(LockCase{"Publish",
                                                    {"spec", "publish", "specs/openapi.yaml"}},
                                           LockCase{"Delete", {"spec", "delete"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed run: the setup that breaks it, the command, the error text, and
// whether the lock was held (then the release lines close standard output).
struct FailureCase {
    const char* name;
    // Takes the fixture as an argument because the table is built before one exists; the id and
    // the token are known only when the test runs.
    std::function<void(SpecTest&)> setup;
    std::vector<std::string> args;
    std::function<std::string(SpecTest&)> error;
    bool locked;
};

class SpecFailureTest : public SpecTest, public ::testing::WithParamInterface<FailureCase> {};

// Wraps a constant text in the signature FailureCase wants. The string is captured by value
// because t is gone when the test calls the function.
std::function<std::string(SpecTest&)> fixed(std::string t) {
    return [t](SpecTest&) { return t; };
}

TEST_P(SpecFailureTest, FailsWithItsOwnText) {
    const FailureCase& c = GetParam();
    c.setup(*this);
    std::string error = c.error(*this);
    platform.clearRequests();

    CliResult r = velto.run(c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The error opens standard error, followed by the usage text, and closes it again after the
    // cross mark. Checking both ends fixes the whole message without fixing the usage text
    // between.
    EXPECT_THAT(r.err, StartsWith("Error: " + error + "\nUsage:\n"));
    EXPECT_THAT(r.err, EndsWith("\n❌ " + error + "\n"));
    // Only the error line: no suggestion line on standard output.
    EXPECT_THAT(r.out, Not(HasSubstr("💡")));
    // Held or not decides what must be cleaned up: after a failure under the lock exactly one
    // release, after an earlier one neither an acquire nor a release.
    if (c.locked) {
        EXPECT_THAT(r.out, EndsWith(kRelease));
        EXPECT_EQ(requests("DELETE", "/locks").size(), 1u);
    } else {
        EXPECT_THAT(r.out, Not(HasSubstr("Releasing")));
        EXPECT_THAT(requests("POST", "/locks"), IsEmpty());
    }
    EXPECT_TRUE(state()["lock"].is_null());
}

std::vector<FailureCase> failureCases() {
    const std::vector<std::string> pub = {"spec", "publish", "specs/openapi.yaml"};
    const std::vector<std::string> del = {"spec", "delete"};
    // Makes a setup that answers one matching request with a 500. The inner lambda copies its
    // arguments, since it runs long after this call has returned, and takes the id from the
    // fixture. For '/apiSpec' the prefix is '/api/services/' + id + '/apiSpec'.
    auto serverFault = [](std::string method, std::string suffix, std::string body) {
        return [=](SpecTest& t) {
            t.platform.addFault({{"method", method},
                                 {"pathPrefix", "/api/services/" + t.id + suffix},
                                 {"status", 500},
                                 {"body", body},
                                 {"times", 1}});
        };
    };
    // content is called inside the setup and not here, because the platform's token can be read
    // only once the fixture exists.
    auto store = [](std::function<std::string(SpecTest&)> content) {
        return [=](SpecTest& t) { t.velto.homeDir().write(kCredentialStore, content(t)); };
    };
    // The cases with false stop at the project file, the token or the service lookup, all before
    // the lock; those with true fail in a request made under it. A response body quoted after 'API
    // error: ' appears whole, be it HTML or JSON: UploadRefused expects the complete object, not
    // only 'full'.
    return {
        {"InvalidYamlOnDelete",
         [](SpecTest& t) { t.velto.work().write("velto.yaml", "service: Payments\nslug: \"\"\n"); },
         del, fixed("error loading velto.yaml: Invalid configuration: slug is required"), false},
        {"MissingYaml", [](SpecTest& t) { fs::remove(t.velto.workDir() / "velto.yaml"); }, pub,
         fixed("error loading velto.yaml: velto.yaml not found in current directory"), false},
        {"MissingYamlOnDelete", [](SpecTest& t) { fs::remove(t.velto.workDir() / "velto.yaml"); },
         del, fixed("error loading velto.yaml: velto.yaml not found in current directory"), false},
        {"NoStore", [](SpecTest& t) { fs::remove(t.velto.home() / kCredentialStore); }, pub,
         fixed(std::string("no active token found") + kLoginHint), false},
        {"EmptyCurrent",
         store([](SpecTest& t) { return CredentialStoreWith(t.platform.token(), ""); }), del,
         fixed(std::string("no active token found") + kLoginHint), false},
        {"CurrentNamesNothing",
         store([](SpecTest& t) { return CredentialStoreWith(t.platform.token(), "x"); }), pub,
         fixed(std::string("active token 'x' not found") + kLoginHint), false},
        {"RevokedToken",
         store([](SpecTest&) { return CredentialStoreWith("velto_revoked_0123456789"); }), pub,
         fixed("invalid token, authentication failed"), false},
        {"MalformedToken", store([](SpecTest&) { return CredentialStoreWith("not-a-token"); }), del,
         fixed("invalid token, authentication failed"), false},
        {"UnknownService",
         [](SpecTest& t) { t.velto.work().write("velto.yaml", "service: Ledger\nslug: ledger\n"); },
         pub,
         fixed("service 'Ledger' not found in organization 'Test Org'. Please run 'velto docs "
               "publish' first to create the service, or use 'velto docs init' to initialize "
               "the project"),
         false},
        {"UnknownServiceOnDelete",
         [](SpecTest& t) { t.velto.work().write("velto.yaml", "service: Ledger\nslug: ledger\n"); },
         del,
         fixed("service 'Ledger' not found in organization 'Test Org'. Please run 'velto docs "
               "publish' first to create the service, or use 'velto docs init' to initialize "
               "the project"),
         false},
        {"ServiceListFails",
         [](SpecTest& t) {
             // The service is looked up in this list, so the run fails before it knows whether the
             // service exists and takes no lock.
             t.platform.addFault({{"method", "GET"},
                                  {"pathPrefix", "/api/organizations/org-1/services"},
                                  {"status", 500},
                                  {"body", "<html>down</html>"}});
         },
         pub,
         fixed("error checking if service exists: failed to list services: API error: "
               "<html>down</html>"),
         false},
        {"GetSpecFails", serverFault("GET", "/apiSpec", "<html>boom</html>"), pub,
         fixed("error publishing API spec: failed to get existing API spec: API error: "
               "<html>boom</html>"),
         true},
        {"UploadRefused", serverFault("POST", "/files", R"({"success":false,"error":"full"})"), pub,
         fixed("error publishing API spec: failed to upload API spec file: API error: "
               R"({"success":false,"error":"full"})"),
         true},
        {"AttachRefused", serverFault("POST", "/apiSpec", R"({"success":false,"error":"no"})"), pub,
         fixed("error publishing API spec: failed to associate API spec with service: API "
               R"(error: {"success":false,"error":"no"})"),
         true},
        {"GetSpecFailsOnDelete", serverFault("GET", "/apiSpec", "<html>boom</html>"), del,
         fixed("error deleting API spec: failed to get existing API spec: API error: "
               "<html>boom</html>"),
         true},
        {"DetachFails", serverFault("DELETE", "/apiSpec", "<html>boom</html>"), del,
         fixed("error deleting API spec: failed to delete API spec: API error: <html>boom</html>"),
         true},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecFailureTest, ::testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures found before any request, so nothing reaches the platform.
TEST_F(SpecTest, BadPathsAndArgumentCountsFailBeforeAnyRequest) {
    // The file check comes first: a missing project file and store do not matter.
    fs::remove(velto.workDir() / "velto.yaml");
    fs::remove(velto.home() / kCredentialStore);
    // Files that are not OpenAPI documents are refused for what they hold.
    velto.work().write("README.md", "# Payments\n\nTakes payments.\n");
    velto.work().write("specs/empty.yaml", "");
    // A single path gets the 'Publishing' line on standard output before it is checked, while a
    // wrong number of arguments fails earlier and prints nothing there. specs/openapi.yaml/x uses
    // a regular file as a directory, which is told apart from a missing file.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string out;
    } cases[] = {
        {{"spec", "publish", "specs/missing.yaml"},
         "spec file not found: specs/missing.yaml",
         "Publishing OpenAPI spec: specs/missing.yaml\n"},
        {{"spec", "publish", "specs/openapi.yaml/x"},
         "error accessing spec file: stat specs/openapi.yaml/x: not a directory",
         "Publishing OpenAPI spec: specs/openapi.yaml/x\n"},
        {{"spec", "publish", "README.md"},
         "README.md is not an OpenAPI or Swagger document: line 3, column 1: the top level is "
         "not a mapping of keys",
         "Publishing OpenAPI spec: README.md\n"},
        {{"spec", "publish", "specs/empty.yaml"},
         "specs/empty.yaml is not an OpenAPI or Swagger document: line 1, column 1: the file is "
         "empty",
         "Publishing OpenAPI spec: specs/empty.yaml\n"},
        {{"spec", "publish", "specs"},
         "could not read spec file: read specs: is a directory",
         "Publishing OpenAPI spec: specs\n"},
        {{"spec", "publish"}, "accepts 1 arg(s), received 0", ""},
        {{"spec", "publish", "a.yaml", "b.yaml"}, "accepts 1 arg(s), received 2", ""},
        {{"spec", "delete", "extra"}, R"(unknown command "extra" for "velto spec delete")", ""},
    };
    // SetUp created the service through the same platform; that request must not count in the
    // final check.
    platform.clearRequests();
    for (const Case& c : cases) {
        CliResult r = velto.run(c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_EQ(r.out, c.out);
        EXPECT_THAT(r.err, StartsWith("Error: " + c.error + "\n"));
        EXPECT_THAT(r.err, EndsWith("\n❌ " + c.error + "\n"));
    }
    EXPECT_THAT(platform.requests(), IsEmpty());
}

TEST_F(SpecTest, InterruptDuringUploadReleasesTheLock) {
    // The upload waits on the platform, so Ctrl-C lands while it is in flight.
    platform.addFault({{"method", "POST"},
                       {"pathPrefix", "/api/services/" + id + "/files"},
                       {"status", 0},
                       {"delayMs", 10000},
                       {"times", 1}});

    // Ctrl-C is a byte that the terminal turns into an interrupt, so the binary needs a
    // pseudo-terminal here and not the plain runner.
    PtySession session(velto, {"spec", "publish", "specs/openapi.yaml"});
    // By this line the lock is held and the upload has been announced; interrupting earlier could
    // leave no lock to release.
    ASSERT_TRUE(session.waitFor("Uploading API spec file..."));
    session.send("\x03");
    int status = session.wait();

    // 130 is 128 plus 2, the number of SIGINT, the shell's usual status for an interrupted
    // command.
    EXPECT_EQ(status, 130) << session.output();
    EXPECT_THAT(session.output(), AllOf(HasSubstr("Releasing service lock..."),
                                        Not(HasSubstr("published successfully"))));
    // The upload was cut off, so the attach that follows it never happened and no record exists.
    nlohmann::json s = state();
    EXPECT_TRUE(s["lock"].is_null());
    EXPECT_TRUE(s["apiSpec"].is_null());
}

}  // namespace
}  // namespace velto::test
