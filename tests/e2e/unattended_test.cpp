// velto run by a CI job against a real velto-platform: a token from the
// environment, a dry run whose plan is what the next real run sends, a JSON
// report, an exit status that tells whether anything changed, retries of
// transient failures, and waiting for another holder's lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "publish_fixture.hpp"
#include "util/hash.hpp"

namespace velto::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;
using Words = std::vector<std::string>;

// The decoded values of `key` in a raw query ("path=docs%2Fa.md&hash=...").
std::vector<std::string> queryValues(const std::string& query, const std::string& key) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < query.size()) {
        std::size_t end = std::min(query.find('&', at), query.size());
        std::string pair = query.substr(at, end - at);
        if (pair.starts_with(key + "=")) {
            std::string value;
            for (std::size_t i = key.size() + 1; i < pair.size(); ++i) {
                if (pair[i] == '%' && i + 2 < pair.size()) {
                    value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += pair[i] == '+' ? ' ' : pair[i];
                }
            }
            out.push_back(value);
        }
        at = end + 1;
    }
    return out;
}

// What a run changes on the platform, by path.
struct Writes {
    bool serviceCreated = false;
    std::set<std::string> uploads;  // pages, README, assets, the OpenAPI file
    std::set<std::string> pageDeletions;
    std::set<std::string> assetDeletions;
    bool operator==(const Writes&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Writes& w) {
    auto list = [&](const char* name, const std::set<std::string>& s) {
        os << name << ":";
        for (const auto& p : s) os << " " << p;
        os << "; ";
    };
    os << "created: " << w.serviceCreated << "; ";
    list("uploads", w.uploads);
    list("page deletions", w.pageDeletions);
    list("asset deletions", w.assetDeletions);
    return os;
}

// The writes a report names (a dry run's plan, or what a real run did).
Writes reportedWrites(const nlohmann::json& report) {
    Writes w;
    w.serviceCreated = report["service"]["created"];
    for (const char* kind : {"pages", "assets"})
        for (const auto& file : report[kind]["uploaded"]) w.uploads.insert(file["path"]);
    if (report["apiSpec"]["status"] == "uploaded") w.uploads.insert(report["apiSpec"]["path"]);
    for (const auto& file : report["pages"]["deleted"]) w.pageDeletions.insert(file["path"]);
    for (const auto& file : report["assets"]["deleted"]) w.assetDeletions.insert(file["path"]);
    return w;
}

// The writes the platform received, from its request log.
Writes loggedWrites(const nlohmann::json& log) {
    Writes w;
    for (const auto& r : log) {
        const std::string method = r["method"], path = r["path"], query = r["query"];
        if (method == "POST" && path == "/api/services") w.serviceCreated = true;
        if (path.ends_with("/files") && method == "POST")
            for (const auto& p : queryValues(query, "path")) w.uploads.insert(p);
        if (path.ends_with("/files") && method == "DELETE")
            for (const auto& p : queryValues(query, "path")) w.pageDeletions.insert(p);
        if (path.ends_with("/assets") && method == "DELETE")
            for (const auto& p : queryValues(query, "paths")) w.assetDeletions.insert(p);
    }
    return w;
}

std::vector<std::string> writeRequests(const nlohmann::json& log) {
    std::vector<std::string> out;
    for (const auto& r : log)
        if (r["method"] != "GET")
            out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
}

class UnattendedTest : public PublishTest {
protected:
    // Parse standard output as the one JSON document it must be.
    static nlohmann::json report(const CliResult& r) {
        auto doc = nlohmann::json::parse(r.out, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << r.out;
        return doc;
    }
    std::string serviceID() { return state()["service"]["id"]; }

public:
    // For the cases' set-up steps.
    CliResult publishOnce() { return publish(); }
    void write(const std::string& path, const std::string& text) { velto.work().write(path, text); }
    void remove(const std::string& path) { fs::remove(velto.workDir() / path); }
};

// One starting point of a dry run: what happened before it.
struct DryRunCase {
    const char* name;
    void (*prepare)(UnattendedTest&);
    bool changes;
};

void settle(UnattendedTest& t) {
    ASSERT_EQ(t.publishOnce().status, 0);
}

const DryRunCase kDryRunCases[] = {
    {"NewService", [](UnattendedTest&) {}, true},
    // The first publish linked the new image with its hash already: nothing
    // is left for the next run.
    {"AfterTheFirstPublish", [](UnattendedTest& t) { ASSERT_EQ(t.publishOnce().status, 0); },
     false},
    {"OneChange",
     [](UnattendedTest& t) {
         settle(t);
         t.write("docs/guide/usage.md", "# Usage\n\nNew text.\n");
     },
     true},
    {"Deletions",
     [](UnattendedTest& t) {
         settle(t);
         t.remove("docs/setup.md");
         t.remove("docs/img/old.png");
         t.remove("README.md");
     },
     true},
    // The page's final text holds the storage URL of an image that this very
    // run uploads, which a dry run cannot know yet.
    {"NewImageLinkedFromAChangedPage",
     [](UnattendedTest& t) {
         settle(t);
         t.write("docs/img/new.png", "png-bytes-3");
         t.write("docs/guide/usage.md", "# Usage\n\n![New](../img/new.png)\n");
     },
     true},
    {"NothingToDo", settle, false},
};

class DryRunTest : public UnattendedTest, public ::testing::WithParamInterface<DryRunCase> {};

TEST_P(DryRunTest, PlansExactlyWhatTheNextRealRunSendsAndSendsNothing) {
    GetParam().prepare(*this);
    platform.clearRequests();

    CliResult dry = publish({"--dry-run", "--json"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    nlohmann::json plan = report(dry);
    EXPECT_EQ(plan["dryRun"], true);
    EXPECT_EQ(plan["changed"], GetParam().changes);
    EXPECT_THAT(writeRequests(platform.requests()), ::testing::IsEmpty());

    platform.clearRequests();
    CliResult real = publish({"--json"});
    ASSERT_EQ(real.status, 0) << real.err;
    Writes planned = reportedWrites(plan);
    EXPECT_EQ(loggedWrites(platform.requests()), planned);
    EXPECT_EQ(reportedWrites(report(real)), planned);
}

INSTANTIATE_TEST_SUITE_P(Cases, DryRunTest, ::testing::ValuesIn(kDryRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The environment's token stands in for the store, which is then neither
// read nor written; an empty one counts as unset.
TEST_F(UnattendedTest, TokenFromTheEnvironmentLeavesNoStoreBehind) {
    fs::remove_all(velto.home() / ".config");
    velto.setEnv("VELTO_TOKEN", platform.token());
    CliResult r = publish();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(velto.home() / ".config"));
    CliResult list = velto.run({"auth", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, HasSubstr("The token in VELTO_TOKEN is in effect"));
    for (const auto& output : {r.out, r.err, list.out, list.err})
        EXPECT_THAT(output, Not(HasSubstr(platform.token())));

    velto.setEnv("VELTO_TOKEN", "");
    CliResult noToken = publish();
    EXPECT_EQ(noToken.status, 1);
    EXPECT_THAT(noToken.err, HasSubstr("No API token found"));
}

TEST_F(UnattendedTest, MalformedEnvironmentTokenFailsLikeLoginAndSendsNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"ghp_0123456789abcdefghij", "API tokens must start with 'velto_'"},
        {"velto_short", "API token is too short"},
    };
    for (const auto& [token, text] : cases) {
        SCOPED_TRACE(token);
        velto.setEnv("VELTO_TOKEN", token);
        platform.clearRequests();
        for (std::vector<std::string> args : {std::vector<std::string>{"docs", "publish", "--yes"},
                                              {"spec", "publish", "openapi.yaml"},
                                              {"spec", "delete"}}) {
            CliResult r = velto.run(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_THAT(r.err, AllOf(HasSubstr(text), Not(HasSubstr(token))));
        }
        EXPECT_THAT(platform.requests(), ::testing::IsEmpty());
    }
}

// A persistent runner logs in again and again: from a pipe, and with --yes
// over the token of the same name; --yes also removes without asking.
TEST_F(UnattendedTest, LoginFromAPipeAndYesOnLoginAndLogout) {
    fs::remove_all(velto.home() / ".config");
    CliResult first = velto.run({"auth", "login", "--with-token", "ci"}, platform.token() + "\n");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_THAT(first.out, HasSubstr("Successfully logged in to VeltoDocs!"));
    EXPECT_THAT(first.out + first.err, Not(HasSubstr(platform.token())));
    EXPECT_THAT(velto.homeDir().read(kCredentialStore), HasSubstr(platform.token()));

    // Without --yes the second login cannot ask; with it, it overwrites. A
    // last line without its line end counts.
    CliResult asked = velto.run({"auth", "login", "--with-token", "ci"}, platform.otherToken());
    EXPECT_EQ(asked.status, 1);
    EXPECT_THAT(asked.err, HasSubstr("Use --yes flag"));
    CliResult again =
        velto.run({"auth", "login", "--with-token", "--yes", "ci"}, platform.otherToken());
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_THAT(again.out, HasSubstr("Updated token 'ci' for organization 'Other Org'"));
    EXPECT_THAT(velto.homeDir().read(kCredentialStore), HasSubstr(platform.otherToken()));

    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"auth", "login", "--with-token", "ci"}, "failed to read token: EOF"},
        {{"auth", "login", "--with-token", platform.token(), "ci"}, "give only a name"},
        {{"auth", "login", "--with-token", platform.token()}, "looks like a token"},
    };
    for (const auto& [args, text] : refused) {
        CliResult r = velto.run(args, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr(text));
    }

    CliResult logout = velto.run({"auth", "logout", "--yes", "ci"});
    ASSERT_EQ(logout.status, 0) << logout.out << logout.err;
    EXPECT_THAT(logout.out, HasSubstr("Token 'ci' has been removed from this device"));
    EXPECT_THAT(velto.homeDir().read(kCredentialStore), Not(HasSubstr("\"ci\"")));
}

TEST_F(UnattendedTest, ExitCodeTellsWhetherAnythingChanged) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"docs", "publish", "--yes", "--exit-code", "--dry-run"}, 2},
        // The first publish of a page with a new image settles it.
        {{"docs", "publish", "--yes", "--exit-code"}, 2},
        {{"docs", "publish", "--yes", "--exit-code"}, 0},
        {{"docs", "publish", "--yes", "--exit-code", "--dry-run"}, 0},
        {{"docs", "publish", "--yes"}, 0},
        {{"spec", "publish", "openapi.yaml", "--exit-code"}, 0},
        {{"spec", "delete", "--exit-code", "--dry-run"}, 2},
        {{"spec", "delete", "--exit-code"}, 2},
        {{"spec", "delete", "--exit-code"}, 0},
        {{"spec", "publish", "openapi.yaml", "--exit-code", "--dry-run"}, 2},
        {{"spec", "publish", "openapi.yaml", "--exit-code"}, 2},
        {{"spec", "publish", "missing.yaml", "--exit-code"}, 1},
    };
    for (const auto& c : cases) {
        CliResult r = velto.run(c.args);
        EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.out << r.err;
    }
}

// Standard output holds one JSON document and nothing else, on success and
// on failure alike; the lines for people went to standard error.
TEST_F(UnattendedTest, JsonReportOnSuccessAndOnFailure) {
    CliResult first = publish({"--json"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.err, HasSubstr("Documentation published successfully!"));
    nlohmann::json doc = report(first);
    EXPECT_EQ(doc["command"], "docs publish");
    EXPECT_EQ(doc["ok"], true);
    EXPECT_EQ(doc["changed"], true);
    EXPECT_EQ(doc["organization"], (nlohmann::json{{"id", "org-1"}, {"name", "Test Org"}}));
    EXPECT_EQ(doc["service"]["id"], serviceID());
    EXPECT_EQ(doc["service"]["slug"], "payments");
    EXPECT_EQ(doc["service"]["created"], true);
    ASSERT_EQ(doc["assets"]["uploaded"].size(), 2u);
    const nlohmann::json& logo = doc["assets"]["uploaded"][0];
    EXPECT_EQ(logo["path"], "docs/img/logo.png");
    EXPECT_EQ(logo["size"], 11);
    EXPECT_EQ(logo["hash"], util::ComputeMD5String("png-bytes-1").value());
    EXPECT_THAT(logo["storageUrl"].get<std::string>(),
                AllOf(HasSubstr(platform.baseUrl()), HasSubstr("logo.png")));
    EXPECT_EQ(doc["pages"]["uploaded"].size(), 3u);
    EXPECT_EQ(doc["apiSpec"]["status"], "uploaded");
    EXPECT_EQ(doc["apiSpec"]["path"], "openapi.yaml");
    EXPECT_TRUE(doc["durationMs"].is_number_integer());
    EXPECT_FALSE(doc.contains("error"));

    // Once nothing is left to send, the report lists every file as unchanged
    // (a run without --json does not collect these lists).
    ASSERT_EQ(publish({}).status, 0);
    CliResult quiet = publish({"--json"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    const nlohmann::json same = report(quiet);
    EXPECT_EQ(same["changed"], false);
    EXPECT_EQ(same["pages"]["uploaded"].size(), 0u);
    EXPECT_EQ(same["pages"]["unchanged"].size(), 3u);
    EXPECT_EQ(same["assets"]["unchanged"].size(), 2u);

    // A read that fails fails a dry run as it fails a real one, and the dry
    // run has still changed nothing.
    platform.addFault(
        {{"method", "GET"}, {"pathPrefix", "/api/services/"}, {"status", 500}, {"times", -1}});
    for (bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun);
        platform.clearRequests();
        CliResult failed = publish(dryRun ? Words{"--json", "--dry-run"} : Words{"--json"});
        EXPECT_EQ(failed.status, 1);
        nlohmann::json error = report(failed);
        EXPECT_EQ(error["ok"], false);
        EXPECT_EQ(error["dryRun"], dryRun);
        EXPECT_EQ(error["service"]["created"], false);
        EXPECT_EQ(error["error"]["step"], "remote-state");
        EXPECT_THAT(error["error"]["message"].get<std::string>(),
                    HasSubstr("failed to get remote pages"));
        if (dryRun) {
            EXPECT_THAT(writeRequests(platform.requests()), ::testing::IsEmpty());
        }
    }
    platform.clearFaults();

    // A usage error is a failure of its own step, reported all the same.
    CliResult usage = publish({"--json", "--retries", "many"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(report(usage)["error"]["step"], "arguments");

    CliResult list = velto.run({"auth", "list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    nlohmann::json tokens = report(list);
    EXPECT_EQ(tokens["environmentToken"], false);
    EXPECT_EQ(tokens["current"], "ci");
    ASSERT_EQ(tokens["tokens"].size(), 1u);
    EXPECT_EQ(tokens["tokens"][0]["active"], true);
    EXPECT_THAT(list.out, Not(HasSubstr(platform.token())));

    CliResult spec = velto.run({"spec", "publish", "openapi.yaml", "--json"});
    ASSERT_EQ(spec.status, 0) << spec.err;
    EXPECT_EQ(report(spec)["apiSpec"]["status"], "unchanged");
}

// --json promises one document on every way out, the parser's refusals of
// the words included, and standard output carries nothing else.
TEST_F(UnattendedTest, JsonDocumentOnEveryWayOut) {
    struct Case {
        Words words;
        const char* command;
        const char* message;
        bool dryRun = false;
        const char* step = "arguments";
    };
    const Case cases[] = {
        {{"docs", "publish", "--dry-rnu", "--json"},
         "docs publish",
         "unknown flag: --dry-rnu\n\nDid you mean this?\n\t--dry-run\n"},
        {{"docs", "publish", "--json", "--dry-run", "--no-such"},
         "docs publish",
         "unknown flag: --no-such",
         true},
        {{"spec", "publish", "--json"}, "spec publish", "accepts 1 arg(s), received 0"},
        {{"spec", "delete", "extra", "--json"},
         "spec delete",
         "unknown command \"extra\" for \"velto spec delete\""},
        {{"auth", "list", "--json", "--bogus"}, "auth list", "unknown flag: --bogus"},
        // The check's findings are lines for people: on standard error.
        {{"docs", "publish", "--yes", "--check", "--json"},
         "docs publish",
         "the documentation check found 1 error; nothing was published",
         false,
         "check"},
    };
    write("docs/guide/usage.md", "# Usage\n\nSee [gone](gone.md).\n");
    for (const Case& c : cases) {
        const std::string name = fmt::format("{}", fmt::join(c.words, " "));
        CliResult r = velto.run(c.words);
        nlohmann::json doc = report(r);
        if (doc.is_discarded()) continue;
        EXPECT_EQ(doc["command"], c.command) << name;
        EXPECT_EQ(doc["ok"], false) << name;
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(doc["error"]["message"], c.message) << name;
        EXPECT_EQ(doc["error"]["step"], c.step) << name;
        if (doc.contains("dryRun")) {
            EXPECT_EQ(doc["dryRun"], c.dryRun) << name;
        }
        EXPECT_THAT(r.err, HasSubstr(c.message)) << name;
    }
    EXPECT_THAT(velto.run({"docs", "publish", "--check", "--json"}).err, HasSubstr("gone.md"));
    // Without --json, a refusal prints nothing on standard output.
    EXPECT_EQ(velto.run({"docs", "publish", "--dry-rnu"}).out, "");
}

TEST_F(UnattendedTest, BadFlagValuesAreUsageErrorsAndSendNothing) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--retries", "-1"}, "invalid argument \"-1\" for \"--retries\" flag"},
        {{"--retries", "three"}, "invalid argument \"three\" for \"--retries\" flag"},
        {{"--retries", "101"}, "must be a whole number from 0 to 100"},
        {{"--wait-lock", "soon"}, "invalid argument \"soon\" for \"--wait-lock\" flag"},
        {{"--wait-lock=-5s"}, "invalid duration \"-5s\""},
        {{"--max-delete", "ten"},
         "invalid argument \"ten\" for \"--max-delete\" flag: must be a count such as 50 or a "
         "share such as 10%"},
        {{"--max-delete", "150%"}, "invalid argument \"150%\" for \"--max-delete\" flag"},
    };
    for (const auto& [flags, text] : cases) {
        SCOPED_TRACE(text);
        CliResult r = publish(flags);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, AllOf(HasSubstr(text), HasSubstr("Usage:")));
    }
    velto.setEnv("VELTO_RETRIES", "lots");
    CliResult env = publish();
    EXPECT_EQ(env.status, 1);
    EXPECT_THAT(env.err, HasSubstr("invalid argument \"lots\" for VELTO_RETRIES"));
    EXPECT_THAT(platform.requests(), ::testing::IsEmpty());
}

// Only transient failures of operations that may arrive twice are sent
// again, each after one warning line; when the retries run out, the run
// fails as it would have without them.
TEST_F(UnattendedTest, RetriesTransientFailuresOnly) {
    ASSERT_EQ(publish().status, 0);
    const std::string pages = "/api/services/" + serviceID() + "/pages";
    const std::string locks = "/api/services/" + serviceID() + "/locks";
    struct Case {
        const char* name;
        nlohmann::json fault;
        std::vector<std::string> flags;
        int status;
        int attempts;  // requests to the faulty route
        const char* text;
    };
    const Case cases[] = {
        {"one 503, then success",
         {{"method", "GET"}, {"pathPrefix", pages}, {"status", 503}},
         {"--retries", "2"},
         0,
         2,
         "Retrying get service pages in "},
        {"a 400 is not retried",
         {{"method", "GET"}, {"pathPrefix", pages}, {"status", 400}},
         {"--retries", "3"},
         1,
         1,
         "failed to get service pages: injected fault"},
        {"the lock request is not retried",
         {{"method", "POST"}, {"pathPrefix", locks}, {"status", 503}},
         {"--retries", "3"},
         1,
         1,
         "failed to acquire lock: injected fault"},
        {"retries run out",
         {{"method", "GET"}, {"pathPrefix", pages}, {"status", 502}, {"times", -1}},
         {},  // VELTO_RETRIES below
         1,
         3,
         "failed to get remote pages: failed to get service pages: injected fault"},
    };
    velto.setEnv("VELTO_RETRIES", "2");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.clearFaults();
        platform.addFault(c.fault);
        platform.clearRequests();
        CliResult r = publish(c.flags);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_THAT(r.out + r.err, HasSubstr(c.text));
        const std::string method = c.fault["method"];
        const std::string route = c.fault["pathPrefix"];
        EXPECT_EQ(countCalls(method + " " + route.substr(route.rfind('/'))), c.attempts);
        const auto warnings = [&] {
            int n = 0;
            for (std::size_t at = r.out.find("Retrying"); at != std::string::npos;
                 at = r.out.find("Retrying", at + 1))
                ++n;
            return n;
        }();
        EXPECT_EQ(warnings, c.attempts - 1);
        if (c.attempts > 1) {
            EXPECT_THAT(r.out, HasSubstr(fmt::format("after status {} (retry 1 of 2)",
                                                     c.fault["status"].get<int>())));
        }
    }
}

TEST_F(UnattendedTest, RetryAfterIsHonoured) {
    ASSERT_EQ(publish().status, 0);
    platform.addFault({{"method", "GET"},
                       {"pathPrefix", "/api/services/" + serviceID() + "/assets"},
                       {"status", 503},
                       {"headers", {{"Retry-After", "1"}}}});
    auto start = Clock::now();
    CliResult r = publish({"--retries", "1"});
    auto took = Clock::now() - start;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Retrying get service assets in 1.0s after status 503"));
    EXPECT_GE(took, std::chrono::seconds(1));
}

class LockWaitTest : public UnattendedTest {
protected:
    void SetUp() override {
        UnattendedTest::SetUp();
        ASSERT_EQ(publish().status, 0);
        m_service = serviceID();
        platform.plantLock(m_service, "Other CI");
        platform.clearRequests();
    }
    std::string m_service;
};

TEST_F(LockWaitTest, WaitsUntilTheOtherHolderLetsGo) {
    CliProcess run(velto, {"docs", "publish", "--yes", "--wait-lock", "5m"});
    ASSERT_TRUE(run.waitForOutput("Service is locked by Other CI until "));
    ASSERT_TRUE(run.waitForOutput("; waiting up to "));
    platform.removeLock(m_service);
    CliResult r = run.wait();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Documentation published successfully!"));
    EXPECT_TRUE(state()["lock"].is_null());
}

TEST_F(LockWaitTest, GivesUpWithTheLockedErrorWhenTheWaitIsOver) {
    auto start = Clock::now();
    CliResult r = velto.run({"spec", "publish", "openapi.yaml", "--wait-lock", "2s"});
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Service is locked by Other CI until "));
    EXPECT_THAT(r.out, HasSubstr("; waiting up to 2.0s for it"));
    EXPECT_THAT(r.err, HasSubstr("failed to acquire service lock: service is locked by Other CI"));
    EXPECT_THAT(r.out, Not(HasSubstr("Releasing service lock")));
}

// A refusal because someone else holds the lock is the one failure a job
// may simply try again later: --exit-code gives it its own status and offers
// --wait-lock on the suggestion line; without the flag it reads as ever.
TEST_F(LockWaitTest, ARefusalForAnotherHolderExitsThreeWithExitCode) {
    const std::string suggestion =
        "💡 Run again with --wait-lock 10m to wait for the lock, or with --force-lock to take "
        "it over\n";
    struct Case {
        Words args;
        int status;
    };
    const Case cases[] = {
        {{"docs", "publish", "--yes", "--exit-code"}, 3},
        {{"docs", "publish", "--yes"}, 1},
        {{"docs", "publish", "--yes", "--exit-code", "--json"}, 3},
        {{"spec", "publish", "openapi.yaml", "--exit-code"}, 3},
        {{"spec", "publish", "openapi.yaml"}, 1},
        {{"spec", "delete", "--exit-code"}, 3},
        {{"spec", "delete"}, 1},
    };
    for (const Case& c : cases) {
        const std::string name = fmt::format("{}", fmt::join(c.args, " "));
        CliResult r = velto.run(c.args);
        EXPECT_EQ(r.status, c.status) << name << "\n" << r.out << r.err;
        if (c.status == 3)
            EXPECT_THAT(r.out + r.err, HasSubstr(suggestion)) << name;
        else
            EXPECT_THAT(r.out + r.err, Not(HasSubstr("💡"))) << name;
    }
    EXPECT_EQ(state()["lock"]["lockedBy"], "Other CI");
    EXPECT_EQ(countCalls("DELETE /locks"), 0);
}

// Ctrl-C while waiting: exit 130, nothing held, and the JSON report still
// comes out whole.
TEST_F(LockWaitTest, InterruptWhileWaitingHoldsNothing) {
    CliProcess run(velto, {"docs", "publish", "--yes", "--json", "--wait-lock", "5m"});
    // Signal once it says it waits: it is then asleep between two tries. A
    // signal that cut a lock request short would rightly send a release,
    // since the request might have been granted.
    ASSERT_TRUE(run.waitForError("; waiting up to "));
    run.signal(SIGINT);
    CliResult r = run.wait();
    EXPECT_EQ(r.status, 130) << r.err;
    nlohmann::json doc = report(r);
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["interrupted"], true);
    EXPECT_EQ(doc["error"]["step"], "lock");
    EXPECT_EQ(state()["lock"]["lockedBy"], "Other CI");
    EXPECT_EQ(countCalls("DELETE /locks"), 0);
}

}  // namespace
}  // namespace velto::test
