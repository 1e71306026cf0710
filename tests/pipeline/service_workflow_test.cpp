// The service workflow's mode for commands that work on a service docs
// publish made: a found service is used as it is, a missing one refused.
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "publish/reporter.hpp"
#include "publish/service_workflow.hpp"
#include "support/credential_store.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace velto::test {
namespace {

constexpr const char* kToken = "velto_0123456789abcdefXYZ";

// Keeps the services the workflow reports using.
class ServicesShown : public publish::QuietReporter {
public:
    explicit ServicesShown(std::vector<std::string>& shown) : m_shown(shown) {}
    void usingService(std::string_view name, std::string_view id) override {
        m_shown.push_back(std::string(name) + " " + std::string(id));
    }

private:
    std::vector<std::string>& m_shown;
};

TEST(PrepareService, RefusingAMissingServiceWritesNothing) {
    struct Case {
        const char* name;
        const char* services;  // the organization's services, as listed
        std::string outcome;   // the error text, or "service <id>"
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"found",
         R"([{"id":"a","slug":"other"},{"id":"svc","slug":"pay"}])",
         "service svc",
         {"Pay svc"}},
        {"missing",
         R"([{"id":"a","slug":"other"}])",
         "service 'Pay' not found in organization 'Acme'. Please run 'velto docs publish' first "
         "to create the service, or use 'velto docs init' to initialize the project",
         {}},
    };
    for (const auto& c : cases) {
        TempDir home, work;
        home.write(kCredentialStore, CredentialStoreWith(kToken, "ci"));
        work.write("velto.yaml", "service: Pay\nslug: pay\n");
        EnvGuard homeEnv("HOME", home.path().string());
        FakePlatform platform;
        platform.fault(
            "GET", "/api/organizations/details",
            Reply(200, R"({"success":true,"organization":{"id":"org-1","name":"Acme"}})"));
        platform.fault(
            "GET", "/api/organizations/org-1/services",
            Reply(200, std::string(R"({"success":true,"services":)") + c.services + "}"));
        api::Client client(platform.apiUrl());
        const auto writer = publish::NewSendingWriter(client);

        std::vector<std::string> steps, opened, shown;
        publish::ServiceWorkflow workflow{
            .wording = {
                .projectFailed = [](Error e) { return e; },
                .noToken = [](const config::Config&) { return Error("no token"); },
                .tokenRefused = [](std::string_view) { return Error("refused"); },
                .enteringStep = [&](std::string_view step) { steps.emplace_back(step); },
            },
            .whenMissing = publish::WhenMissing::Refuse,
            .opened = [&](const publish::Account& a) { opened.push_back(a.organization.Name); },
        };
        ServicesShown reporter(shown);
        auto prepared = publish::prepareService(client, *writer, work.path(), workflow, reporter);
        EXPECT_EQ(prepared ? "service " + prepared->serviceID : prepared.error().text(), c.outcome)
            << c.name;
        if (prepared) {
            EXPECT_FALSE(prepared->created) << c.name;
        }
        // The report hears of the organization before a refusal; the
        // service's settings are neither sent nor is a provision step begun.
        EXPECT_EQ(opened, std::vector<std::string>{"Acme"}) << c.name;
        EXPECT_EQ(steps, (std::vector<std::string>{"project", "credentials", "token", "service"}))
            << c.name;
        EXPECT_EQ(platform.calls().size(), 2u) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

}  // namespace
}  // namespace velto::test
