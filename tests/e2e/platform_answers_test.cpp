// Answers that velto must not take at their word, end to end: an outage at
// token validation is no bad token, and names the platform reports never
// reach the terminal as escape sequences.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_runner.hpp"
#include "support/credential_store.hpp"
#include "support/platform_launcher.hpp"

namespace velto::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Words = std::vector<std::string>;

class PlatformAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        velto.setEnv("VELTO_API_URL", platform.apiUrl());
        velto.work().write("velto.yaml", "service: Payments\nslug: payments\n");
        velto.work().write("docs/index.md", "# Hello\n");
        velto.work().write("openapi.yaml", "openapi: 3.0.3\npaths: {}\n");
    }
    // Answer every token validation with this status and body.
    void answerValidation(int status, const std::string& body) {
        platform.addFault({{"method", "GET"},
                           {"pathPrefix", "/api/organizations/details"},
                           {"status", status},
                           {"body", body},
                           {"times", -1}});
    }
    void plantStore() {
        velto.homeDir().write(kCredentialStore, CredentialStoreWith(platform.token()));
    }

    PlatformLauncher platform;
    CliRunner velto;
};

TEST_F(PlatformAnswers, AnOutageAtTokenValidationIsNoBadToken) {
    answerValidation(503, R"({"success":false,"error":"maintenance"})");
    for (const Words& words :
         {Words{"auth", "login", platform.token(), "work"}, Words{"docs", "publish", "--yes"},
          Words{"spec", "publish", "openapi.yaml"}, Words{"spec", "delete", "--yes"}}) {
        if (words[0] != "auth") plantStore();
        CliResult r = velto.run(words);
        EXPECT_EQ(r.status, 1) << words[0] << " " << words[1];
        EXPECT_THAT(r.err, HasSubstr("❌ failed to validate token: status 503: maintenance\n"))
            << words[0] << " " << words[1];
        EXPECT_THAT(r.err + r.out, Not(HasSubstr("Invalid API token format")));
        EXPECT_THAT(r.out, Not(HasSubstr("Get a valid API token")));
    }
}

// A base URL without the API's path: the platform's site answers the first
// request with 404, which tells nothing about the token but a lot about the
// URL.
TEST_F(PlatformAnswers, ABaseUrlWithoutTheApiPathIsNamedInTheSuggestion) {
    std::string site = platform.apiUrl();
    ASSERT_TRUE(site.ends_with("/api"));
    site.resize(site.size() - 4);
    velto.setEnv("VELTO_API_URL", site);
    for (const Words& words :
         {Words{"auth", "login", platform.token(), "work"}, Words{"docs", "publish", "--yes"},
          Words{"spec", "publish", "openapi.yaml"}, Words{"spec", "delete", "--yes"}}) {
        if (words[0] != "auth") plantStore();
        CliResult r = velto.run(words);
        EXPECT_EQ(r.status, 1) << words[0] << " " << words[1];
        EXPECT_THAT(r.err, HasSubstr("❌ failed to validate token: status 404"))
            << words[0] << " " << words[1];
        EXPECT_THAT(r.out, HasSubstr("💡 Check VELTO_API_URL: it must end with the API's base "
                                     "path, e.g. /api as in https://api.veltodocs.com/api\n"))
            << words[0] << " " << words[1] << "\n"
            << r.out << r.err;
    }
}

TEST_F(PlatformAnswers, EscapeSequencesInTheOrganizationNameAreShownEscaped) {
    // A window title and a screen clear hidden in the name.
    answerValidation(200, R"({"success":true,"organization":{"id":"org-1",)"
                          R"("name":"Evil\u001b]0;pwned\u0007Corp\u001b[2J"}})");
    const std::string shown = R"(Evil\x1b]0;pwned\x07Corp\x1b[2J)";

    CliResult login = velto.run({"auth", "login", platform.token(), "work"});
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_THAT(login.out, HasSubstr("Organization: " + shown + "\n"));
    // The store keeps the name as the platform sent it; only display escapes.
    auto store = nlohmann::json::parse(velto.homeDir().read(kCredentialStore));
    EXPECT_EQ(store["tokens"][0]["organization"],
              "Evil\x1b]0;pwned\x07"
              "Corp\x1b[2J");

    CliResult list = velto.run({"auth", "list"});
    EXPECT_THAT(list.out, HasSubstr("work  " + shown + "  "));

    CliResult publish = velto.run({"docs", "publish", "--yes"});
    EXPECT_THAT(publish.out, HasSubstr("Organization: " + shown + "\n"));
    CliResult spec = velto.run({"spec", "publish", "openapi.yaml"});
    EXPECT_THAT(spec.out, HasSubstr("Using organization: " + shown + "\n"));

    for (const CliResult* r : {&login, &list, &publish, &spec})
        EXPECT_THAT(r->out + r->err, Not(HasSubstr("\x1b]0;pwned"))) << r->out << r->err;
}

}  // namespace
}  // namespace velto::test
