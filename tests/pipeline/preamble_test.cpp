// The preamble shared by the commands that talk to the platform: each
// situation ends in the wording the command passed, or in the shared texts.
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "publish/preamble.hpp"
#include "publish/reporter.hpp"
#include "support/credential_store.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace velto::test {
namespace {

constexpr const char* kToken = "velto_0123456789abcdefXYZ";
// Both paths lie outside the service, so `fault` needs them in full. The `org-1` in the second has
// to match the id in the scripted organization answer.
constexpr const char* kDetails = "/api/organizations/details";
constexpr const char* kServices = "/api/organizations/org-1/services";

// Keeps the names of the organizations the preamble shows.
class OrganizationsShown : public publish::QuietReporter {
public:
    // The names go to the caller's vector, which has to outlive the reporter.
    explicit OrganizationsShown(std::vector<std::string>& names) : m_names(names) {}
    void organization(const api::OrganizationInfo& org) override { m_names.push_back(org.Name); }

private:
    std::vector<std::string>& m_names;
};

TEST(OpenAccount, EachSituationInItsWording) {
    struct Case {
        const char* name;
        std::string yaml;     // empty: no velto.yaml
        std::string current;  // the store's current token name
        ScriptedResponse details;
        ScriptedResponse services;
        std::string outcome;  // the error text, or "service <id>" / "no service"
        // Tells how far the run got: 0 when it stops at the project or the token, 1 when the token
        // is refused, 2 once the services are looked up.
        int requests;
    };
    const auto org = Reply(200, R"({"success":true,"organization":{"id":"org-1","name":"Acme"}})");
    // The wanted slug comes second, so taking the first service, or its id, would fail the "found"
    // case.
    const auto found = Reply(
        200,
        R"({"success":true,"services":[{"id":"a","slug":"other"},{"id":"svc","slug":"pay"}]})");
    const std::string yaml = "service: Pay\nslug: pay\n";
    const Case cases[] = {
        {"found", yaml, "ci", org, found, "service svc", 2},
        {"missing", yaml, "ci", org, Reply(200, R"({"success":true,"services":[]})"), "no service",
         2},
        {"no project", "", "ci", org, found, "project: velto.yaml not found in current directory",
         0},
        {"no token", yaml, "gone", org, found, "no token", 0},
        {"refused", yaml, "ci", Reply(401, "{}"), found, "refused", 1},
        {"lookup fails", yaml, "ci", org, Reply(500, "boom"),
         "error checking if service exists: failed to list services: API error: boom", 2},
    };
    for (const auto& c : cases) {
        TempDir home, work;
        home.write(kCredentialStore, CredentialStoreWith(kToken, c.current));
        if (!c.yaml.empty()) work.write("velto.yaml", c.yaml);
        // Points the program at the store just written instead of the one of whoever runs the
        // tests.
        EnvGuard homeEnv("HOME", home.path().string());
        FakePlatform platform;
        // Both answers are scripted in each case, even where no request is expected, so a run that
        // goes too far shows in its request count.
        platform.fault("GET", kDetails, c.details);
        platform.fault("GET", kServices, c.services);
        api::Client client(platform.apiUrl());

        std::vector<std::string> shown;
        // Each wording returns a text of its own, so the outcome tells which one was chosen. A
        // failed lookup has no wording here, and its case expects the shared text.
        publish::PreambleWording wording{
            .projectFailed = [](Error e) { return Error("project: " + e.text()); },
            .noToken = [](const config::Config&) { return Error("no token"); },
            .tokenRefused = [](std::string_view) { return Error("refused"); },
        };
        OrganizationsShown reporter(shown);
        auto account = publish::openAccount(client, work.path(), wording, reporter);
        // An account without a service id is a success, not an error: the project's slug is simply
        // not among the services listed. Only a missing account carries an error text.
        std::string outcome = !account             ? account.error().text()
                              : account->serviceID ? "service " + *account->serviceID
                                                   : "no service";
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(platform.calls().size(), static_cast<std::size_t>(c.requests)) << c.name;
        // The organization shows once the token is known good, before the lookup.
        EXPECT_EQ(shown,
                  c.requests == 2 ? std::vector<std::string>{"Acme"} : std::vector<std::string>{})
            << c.name;
        // Failed cases have no account to look into; the others must hand back the token from the
        // store.
        if (account) {
            EXPECT_EQ(account->token, kToken);
        }
    }
}

}  // namespace
}  // namespace velto::test
