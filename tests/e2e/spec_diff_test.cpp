// velto spec diff, and the breaking-change gate of spec publish, as the
// binary runs them: exit statuses, exact output, and what reaches a real
// velto-platform (reads only, unless the publish goes ahead).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish_fixture.hpp"
#include "support/cli_runner.hpp"
#include "support/credential_store.hpp"
#include "support/platform_launcher.hpp"
#include "util/hash.hpp"

namespace velto::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the velto binary on small OpenAPI texts whose differences are known in advance, so that its
// reports can be compared with text worked out by hand. The local tests diff two files in the
// runner's work directory without starting a platform. Most platform tests publish kOld first and
// then clear the recorded requests, so that what is recorded afterwards belongs to the command
// under test. A refusal is judged by several things together: the exit status and output, the
// requests recorded, and the specification hash the platform still holds.
constexpr const char* kOld =
    "openapi: 3.0.3\n"
    "info: {title: Payments, version: '1'}\n"
    "paths:\n"
    "  /payments:\n"
    "    get:\n"
    "      parameters:\n"
    "        - {name: limit, in: query, schema: {type: integer}}\n"
    "      responses: {'200': {description: ok}}\n"
    "    post:\n"
    "      responses: {'201': {description: ok}}\n";

// The limit made required (breaking) and a cursor added (info); post kept.
constexpr const char* kNew =
    "openapi: 3.0.3\n"
    "info: {title: Payments, version: '2'}\n"
    "paths:\n"
    "  /payments:\n"
    "    get:\n"
    "      parameters:\n"
    "        - {name: limit, in: query, required: true, schema: {type: integer}}\n"
    "        - {name: cursor, in: query, schema: {type: string}}\n"
    "      responses: {'200': {description: ok}}\n"
    "    post:\n"
    "      responses: {'201': {description: ok}}\n";

// Only a new optional parameter: nothing breaks.
constexpr const char* kCompatible =
    "openapi: 3.0.3\n"
    "info: {title: Payments, version: '2'}\n"
    "paths:\n"
    "  /payments:\n"
    "    get:\n"
    "      parameters:\n"
    "        - {name: limit, in: query, schema: {type: integer}}\n"
    "        - {name: cursor, in: query, schema: {type: string}}\n"
    "      responses: {'200': {description: ok}}\n"
    "    post:\n"
    "      responses: {'201': {description: ok}}\n";

// Both positions are in kNew and point at the parameter's opening brace: limit is on its seventh
// line, after eight spaces, a dash and a space, hence 7:11, and cursor is one line below. Adding a
// line above them or changing the indentation of kNew moves these numbers. The info version also
// goes from '1' to '2', but that is not counted as a change.
const std::string kChanges =
    "new.yaml:7:11: breaking: GET /payments: query parameter 'limit' made required (false -> "
    "true) [parameter-made-required]\n"
    "new.yaml:8:11: info: GET /payments: optional query parameter 'cursor' added (none -> "
    "cursor) [parameter-added-optional]\n"
    "2 changes: 1 breaking, 0 warnings, 1 info\n";

// The statuses tell the outcomes apart: 0 when no flag asks for more, 1 when --fail-on is met or a
// file cannot be opened, and with --exit-code 2 for changes and 0 for none. The cases share one
// work directory, so the files are written once.
TEST(SpecDiffLocal, TwoPathsNeedNoTokenAndSetTheExitStatus) {
    CliRunner velto;  // no credential store, no platform
    velto.setEnv("VELTO_API_URL", "http://127.0.0.1:9/api");
    velto.work().write("old.yaml", kOld);
    velto.work().write("new.yaml", kNew);
    // Same text as old.yaml under another name, so 'no changes' has to come from the content and
    // not from equal paths.
    velto.work().write("same.yaml", kOld);
    // out and err are compared whole, which also fixes the stream: the report goes to standard
    // output and the line that explains status 1 to standard error. args holds only what follows
    // 'spec diff'.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"default: exit 0 whatever is found", {"old.yaml", "new.yaml"}, 0, kChanges, ""},
        {"fail on breaking",
         {"old.yaml", "new.yaml", "--fail-on", "breaking"},
         1,
         kChanges,
         "❌ found 1 breaking change\n"},
        {"fail on warning counts breaking too",
         {"old.yaml", "new.yaml", "--fail-on=warning"},
         1,
         kChanges,
         "❌ found 1 breaking change and 0 warnings\n"},
        {"exit code with changes", {"old.yaml", "new.yaml", "--exit-code"}, 2, kChanges, ""},
        {"exit code without changes",
         {"old.yaml", "same.yaml", "--exit-code"},
         0,
         "no changes\n",
         ""},
        {"github annotations",
         {"old.yaml", "new.yaml", "--format", "github"},
         0,
         "::error file=new.yaml,line=7,col=11,title=parameter-made-required::GET /payments: "
         "query parameter 'limit' made required (false -> true)\n"
         "::notice file=new.yaml,line=8,col=11,title=parameter-added-optional::GET /payments: "
         "optional query parameter 'cursor' added (none -> cursor)\n"
         "2 changes: 1 breaking, 0 warnings, 1 info\n",
         ""},
        {"a missing file",
         {"gone.yaml", "new.yaml"},
         1,
         "",
         "❌ open gone.yaml: no such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"spec", "diff"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = velto.run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// Both runs find the breaking change but pass no --fail-on, so status 0 is expected. The status is
// asserted before each parse because parsing the output of a failed run could throw and hide the
// error text.
TEST(SpecDiffLocal, MachineFormatsAreDocumentsOnStandardOutput) {
    CliRunner velto;
    velto.work().write("old.yaml", kOld);
    velto.work().write("new.yaml", kNew);
    CliResult json = velto.run({"spec", "diff", "old.yaml", "new.yaml", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    auto doc = nlohmann::json::parse(json.out);
    // In a JSON Pointer a slash inside a key is written ~1, so the path key '/payments' becomes
    // ~1payments. The final 0 is the index of limit, first in the parameter list on both sides.
    EXPECT_EQ(doc["changes"][0]["old"]["pointer"], "/paths/~1payments/get/parameters/0");
    EXPECT_EQ(doc["changes"][0]["new"]["pointer"], "/paths/~1payments/get/parameters/0");
    EXPECT_EQ(doc["summary"]["breaking"], 1);

    CliResult sarif = velto.run({"spec", "diff", "old.yaml", "new.yaml", "--format", "sarif"});
    ASSERT_EQ(sarif.status, 0) << sarif.err;
    auto log = nlohmann::json::parse(sarif.out);
    EXPECT_EQ(log["version"], "2.1.0");
    EXPECT_EQ(log["runs"][0]["results"].size(), 2u);
    EXPECT_EQ(log["runs"][0]["tool"]["driver"]["name"], "velto");
}

// Gives each test its own platform with one service and nothing published yet; a test that needs a
// specification to compare with calls publishOld first.
class SpecDiffPlatform : public ::testing::Test {
public:
    PlatformLauncher platform;
    CliRunner velto;
    std::string id;

    void SetUp() override {
        velto.setEnv("VELTO_API_URL", platform.apiUrl());
        velto.homeDir().write(kCredentialStore, CredentialStoreWith(platform.token()));
        velto.work().write("velto.yaml", "service: Payments\nslug: payments\n");
        nlohmann::json body = {{"name", "Payments"},
                               {"slug", "payments"},
                               {"organizationId", PlatformLauncher::kOrgId}};
        auto res = platform.client().Post("/api/services",
                                          {{"Authorization", "Bearer " + platform.token()}},
                                          body.dump(), "application/json");
        ASSERT_TRUE(res && res->status == 201);
        id = nlohmann::json::parse(res->body)["service"]["id"].get<std::string>();
    }

    // Publish kOld as the service's specification.
    void publishOld() {
        velto.work().write("specs/openapi.yaml", kOld);
        CliResult r = velto.run({"spec", "publish", "specs/openapi.yaml"});
        // ASSERT needs a function returning void, and it leaves only this helper; the calling test
        // goes on with its next line.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // Drops the publish's own requests; without this wroteAnything would report them for the
        // command that follows.
        platform.clearRequests();
    }

    // Whether any request but a read reached the platform.
    bool wroteAnything() {
        // Anything but a GET counts, so taking a lock is a write just as an upload is. Covers the
        // requests since the last clearRequests.
        for (const auto& r : platform.requests())
            if (r["method"] != "GET") return true;
        return false;
    }
};

TEST_F(SpecDiffPlatform, OnePathComparesWithThePublishedSpecAndOnlyReads) {
    publishOld();
    velto.work().write("new.yaml", kNew);
    CliResult r = velto.run({"spec", "diff", "new.yaml", "--fail-on", "breaking"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kChanges);
    // The organization and service lines go to standard error here, which keeps standard output
    // down to the report alone.
    EXPECT_EQ(r.err, "Using organization: Test Org\nUsing service 'Payments' with ID: " + id +
                         "\n❌ found 1 breaking change\n");
    EXPECT_FALSE(wroteAnything());
    EXPECT_TRUE(platform.state(id)["lock"].is_null());
}

TEST_F(SpecDiffPlatform, OnePathWithNothingPublishedFails) {
    velto.work().write("new.yaml", kNew);
    CliResult r = velto.run({"spec", "diff", "new.yaml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    EXPECT_THAT(r.err, HasSubstr("❌ service 'Payments' has no published API spec to compare "
                                 "with\n"));
}

TEST_F(SpecDiffPlatform, PublishRefusesABreakingChangeUnlessAllowed) {
    publishOld();
    const std::string oldHash = util::ComputeMD5String(kOld).value();
    velto.work().write("specs/openapi.yaml", kNew);
    // The gate lists only the breaking change, while its summary counts the cursor too. The check
    // below joins this text straight to the service line, so an extra line between them would fail
    // it.
    const std::string gate =
        "specs/openapi.yaml:7:11: breaking: GET /payments: query parameter 'limit' made required "
        "(false -> true) [parameter-made-required]\n"
        "Compared with the published API spec: 2 changes: 1 breaking, 0 warnings, 1 info\n";
    // Like every failure of spec publish, the refusal comes with the usage text.
    const std::string refusal =
        "the API spec has 1 breaking change against the published one; nothing was published "
        "(use --allow-breaking to publish it anyway)";

    // A dry run must be refused exactly as a real one, so both go through the same checks. The
    // second pass needs no new setup because the first one leaves the published specification as
    // it was.
    for (const char* dryRun : {"--dry-run=false", "--dry-run"}) {
        SCOPED_TRACE(dryRun);
        CliResult refused =
            velto.run({"spec", "publish", "specs/openapi.yaml", "--fail-on-breaking", dryRun});
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.out, HasSubstr("with ID: " + id + "\n" + gate));
        // The word lock must not appear, since the gate comes before the lock is taken; a refused
        // run has nothing to release.
        EXPECT_THAT(refused.out, Not(HasSubstr("lock")));
        EXPECT_THAT(refused.err, StartsWith("Error: " + refusal + "\nUsage:\n"));
        EXPECT_THAT(refused.err, EndsWith("\n❌ " + refusal + "\n"));
        EXPECT_FALSE(wroteAnything());
        EXPECT_EQ(platform.state(id)["apiSpec"]["hash"], oldHash);
    }

    // A change that breaks nothing goes through.
    velto.work().write("compatible.yaml", kCompatible);
    // This really publishes, so from here on the platform holds kCompatible and no longer kOld.
    CliResult compatible = velto.run({"spec", "publish", "compatible.yaml", "--fail-on-breaking"});
    EXPECT_EQ(compatible.status, 0) << compatible.out << compatible.err;
    EXPECT_THAT(compatible.out, HasSubstr("Compared with the published API spec: 1 change: 0 "
                                          "breaking, 0 warnings, 1 info\n"));

    // specs/openapi.yaml still holds kNew, now compared with kCompatible. The cursor is in both,
    // so only the required limit is left and the count stays at 1 breaking change.
    CliResult allowed = velto.run(
        {"spec", "publish", "specs/openapi.yaml", "--fail-on-breaking", "--allow-breaking"});
    EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err;
    EXPECT_THAT(allowed.out,
                HasSubstr("Warning: publishing 1 breaking change (--allow-breaking)\n"));
    EXPECT_EQ(platform.state(id)["apiSpec"]["hash"], util::ComputeMD5String(kNew).value());
}

// docs publish --check holds the configured OpenAPI file to the same gate,
// once the service has a published specification to compare with.
TEST_F(PublishTest, CheckRefusesABreakingApiSpecChangeUnlessAllowed) {
    velto.work().write("openapi.yaml", kOld);
    // With nothing published yet, --check has nothing to hold the file against and lets it
    // through; this run puts kOld in place for the comparison below.
    CliResult first = publish({"--check"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_THAT(first.out, HasSubstr("No published API spec to compare with"));

    velto.work().write("openapi.yaml", kNew);
    platform.clearRequests();
    CliResult refused = publish({"--check"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.out,
                HasSubstr("openapi.yaml:7:11: breaking: GET /payments: query parameter 'limit' "
                          "made required (false -> true) [parameter-made-required]\n"));
    EXPECT_THAT(refused.err, HasSubstr("the API spec has 1 breaking change against the "
                                       "published one; nothing was published"));
    // The service's settings are brought up to date before any comparison,
    // as on every publish; beyond that only reads: no lock, no upload.
    const std::string settings = "PUT /api/services/" + state()["service"]["id"].get<std::string>();
    std::vector<std::string> writes;
    for (const auto& call : calls())
        if (!call.starts_with("GET ")) writes.push_back(call);
    // The whole list is compared, so a lock request or an upload beside the one PUT would fail.
    EXPECT_EQ(writes, std::vector<std::string>{settings});
    EXPECT_EQ(state()["apiSpec"]["hash"], util::ComputeMD5String(kOld).value());

    // Without --check nothing is compared; with --allow-breaking it is, and published.
    CliResult allowed = publish({"--check", "--allow-breaking"});
    EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err;
    EXPECT_THAT(allowed.out, HasSubstr("publishing 1 breaking change (--allow-breaking)"));
    EXPECT_EQ(state()["apiSpec"]["hash"], util::ComputeMD5String(kNew).value());
}

}  // namespace
}  // namespace velto::test
