// Token validation and services, through HTTP against the real server.

#include <gtest/gtest.h>

#include "platform_client.hpp"
#include "support/platform_launcher.hpp"
#include "support/temp_dir.hpp"

namespace velto::test {
namespace {

using nlohmann::json;

// Fixture whose tests send HTTP requests through two clients of one launched server, api holding a
// token of org-1 and other a token of org-2. GoogleTest builds a fresh fixture for each test, so a
// service created in one test is not expected in another. Most refusals go through
// expectEnvelopeError, which checks the status and the error body together.
class ServicesTest : public ::testing::Test {
protected:
    // Declared before the clients, because members are built in this order and destroyed in
    // reverse: both clients take the launcher and its tokens in their initializers.
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    PlatformClient other{platform, platform.otherToken()};
};

// Must return void, since a failed ASSERT_TRUE leaves by a plain return. That ends only this
// helper; the calling test goes on.
void expectEnvelopeError(const Answer& a, int status) {
    EXPECT_EQ(a.status, status) << a.raw;
    // json::value throws on anything but an object, so a body of another kind has to stop here.
    ASSERT_TRUE(a.body.is_object()) << a.raw;
    // The defaults are the failing values: a body without "success" reads as true, and one without
    // "error" reads as empty, so a missing field fails too.
    EXPECT_EQ(a.body.value("success", true), false);
    EXPECT_FALSE(a.body.value("error", "").empty()) << a.raw;
}

TEST_F(ServicesTest, OrganizationDetailsNamesTheTokensOrganization) {
    auto a = api.get("/api/organizations/details");
    ASSERT_EQ(a.status, 200) << a.raw;
    EXPECT_EQ(a.body["success"], true);
    EXPECT_EQ(a.body["organizationId"], "org-1");
    // Comparing whole objects also catches an extra field. The outer parentheses keep the commas
    // inside the braces from splitting the macro's arguments.
    EXPECT_EQ(a.body["organization"], (json{{"id", "org-1"}, {"name", "Test Org"}}));
    EXPECT_EQ(a.body["permissions"], (json{{"read", true}, {"write", true}}));
    EXPECT_EQ(other.get("/api/organizations/details").body["organization"]["id"], "org-2");
}

TEST_F(ServicesTest, UnknownOrMissingTokensAreRefusedWith401) {
    for (std::string token :
         {"", "velto_unknown_token_000000000000", "velto_test_token_0123456789"}) {
        PlatformClient c{platform, token};
        expectEnvelopeError(c.get("/api/organizations/details"), 401);
        expectEnvelopeError(c.get("/api/organizations/org-1/services"), 401);
    }
    // A valid token under the Basic scheme is still refused, so the scheme counts and not just the
    // token text.
    auto cli = platform.client();
    auto basic = cli.Get("/api/organizations/details",
                         {{"Authorization", std::string("Basic ") + platform.token()}});
    // The result is empty when no response came, and the status may be read only after this check.
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->status, 401);
}

TEST_F(ServicesTest, CreateListAndUpdateAService) {
    auto created = api.post("/api/services",
                            {{"config", {{"docsFolder", "docs"}}},
                             {"description", "Payments API"},
                             {"links", json::array({{{"title", "Home"}, {"href", "https://x"}}})},
                             {"metadata", nullptr},
                             {"name", "Payments"},
                             {"organizationId", "org-1"},
                             {"repository", "https://git/x"},
                             {"slug", "payments"}});
    ASSERT_EQ(created.status, 201) << created.raw;
    // A reference into created, which has to outlive it. Being const, its operator[] cannot add a
    // missing key, so the fields read below must exist.
    const json& s = created.body["service"];
    std::string id = s["id"];
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(s["slug"], "payments");
    EXPECT_EQ(s["config"]["docsFolder"], "docs");

    auto updated = api.put("/api/services/" + id,
                           {{"name", "Payments v2"}, {"tags", {"a", "b"}}, {"description", "New"}});
    ASSERT_EQ(updated.status, 200) << updated.raw;
    EXPECT_EQ(updated.body["service"]["name"], "Payments v2");
    // The update sent no slug, and the one from creation stays.
    EXPECT_EQ(updated.body["service"]["slug"], "payments");

    auto list = api.get("/api/organizations/org-1/services");
    ASSERT_EQ(list.status, 200);
    // Stops the test before [0] is read from a list that may be empty.
    ASSERT_EQ(list.body["services"].size(), 1u);
    EXPECT_EQ(list.body["services"][0]["id"], id);
    EXPECT_EQ(list.body["services"][0]["name"], "Payments v2");
    EXPECT_EQ(list.body["services"][0]["description"], "New");
    EXPECT_EQ(list.body["services"][0]["tags"], json({"a", "b"}));
    EXPECT_EQ(other.get("/api/organizations/org-2/services").body["services"], json::array());
}

TEST_F(ServicesTest, SlugIsUniqueWithinAnOrganizationOnly) {
    ASSERT_FALSE(api.createService("shared", "org-1").empty());
    expectEnvelopeError(
        api.post("/api/services",
                 {{"name", "Again"}, {"slug", "shared"}, {"organizationId", "org-1"}}),
        409);
    // The same slug is accepted here because it belongs to org-2; the 409 above came from a second
    // "shared" within org-1.
    EXPECT_FALSE(other.createService("shared", "org-2").empty());
}

TEST_F(ServicesTest, AnotherOrganizationsServicesAreForbidden) {
    std::string id = api.createService("mine", "org-1");
    expectEnvelopeError(other.get("/api/organizations/org-1/services"), 403);
    expectEnvelopeError(other.put("/api/services/" + id, {{"name", "Stolen"}}), 403);
    expectEnvelopeError(other.get("/api/services/" + id + "/pages"), 403);
    expectEnvelopeError(
        other.post("/api/services", {{"name", "X"}, {"slug", "x"}, {"organizationId", "org-1"}}),
        403);
    // A well-formed id that matches no service gives 404, unlike the 403 for a service that exists
    // in another organization. An id of the wrong form also gives 404, not 400.
    expectEnvelopeError(api.get("/api/services/00000000-0000-4000-8000-000000000000/pages"), 404);
    expectEnvelopeError(api.get("/api/services/not-an-id!/pages"), 404);
    // The refused rename left no trace: the name is still the one from creation.
    EXPECT_EQ(platform.state(id)["service"]["name"], "Service mine");
}

TEST_F(ServicesTest, MalformedBodiesAreRefusedAndNothingIsStored) {
    struct Case {
        const char* name;
        // A std::string rather than a pointer, because the deep case is put together at run time
        // and the array must own its bytes.
        std::string body;
    };
    // The last body is balanced JSON, with 100000 opening and 100000 closing brackets inside
    // config, so it is its depth and not its syntax that must bring the 400.
    const Case cases[] = {
        {"not JSON", "{\"name\": "},
        {"not an object", "[1,2]"},
        {"name of wrong type", R"({"name":5,"slug":"s","organizationId":"org-1"})"},
        {"missing slug", R"({"name":"N","organizationId":"org-1"})"},
        {"empty slug", R"({"name":"N","slug":"","organizationId":"org-1"})"},
        {"missing organization", R"({"name":"N","slug":"s"})"},
        {"links not a list", R"({"name":"N","slug":"s","organizationId":"org-1","links":{}})"},
        {"config not an object", R"({"name":"N","slug":"s","organizationId":"org-1","config":[]})"},
        {"config nested too deeply",
         R"({"name":"N","slug":"s","organizationId":"org-1","config":{"a":)" +
             std::string(100000, '[') + std::string(100000, ']') + "}}"},
    };
    for (const auto& c : cases) {
        // Failures are reported from inside the helper, so the trace is what tells which case
        // failed.
        SCOPED_TRACE(c.name);
        expectEnvelopeError(api.postRaw("/api/services", c.body, "application/json"), 400);
    }
    // Has to come before createService below, which adds a service to this same list.
    EXPECT_EQ(api.get("/api/organizations/org-1/services").body["services"], json::array());

    std::string id = api.createService("svc", "org-1");
    // A slug in an update is refused outright rather than ignored, even as the only field.
    expectEnvelopeError(api.put("/api/services/" + id, {{"slug", "changed"}}), 400);
    expectEnvelopeError(api.put("/api/services/" + id, {{"tags", {1, 2}}}), 400);
    expectEnvelopeError(api.put("/api/services/" + id, {{"name", ""}}), 400);
    EXPECT_EQ(platform.state(id)["service"]["slug"], "svc");
}

TEST_F(ServicesTest, UnknownRoutesAndMethodsGetAnEnvelope) {
    expectEnvelopeError(api.get("/api/nothing"), 404);
    expectEnvelopeError(api.del("/api/organizations/details"), 405);
    // The doubled slash is not folded into /api/services, a path that takes POST.
    expectEnvelopeError(api.get("/api//services"), 404);
}

// Uses its own launcher, since it stops the server halfway through.
TEST(PlatformTokens, TheDatabaseHoldsNoClearToken) {
    PlatformLauncher platform;
    PlatformClient api{platform, platform.token()};
    // Shows that the token is one the server accepts, so that not finding it in the files means
    // something.
    ASSERT_EQ(api.get("/api/organizations/details").status, 200);
    // The files are read only after the server has stopped, when it no longer writes to them.
    platform.stop();
    std::string everything;
    for (const auto& entry : std::filesystem::directory_iterator(platform.dataDir()))
        if (entry.is_regular_file()) everything += ReadFile(entry.path());
    // Without this, an empty folder would let both searches below succeed with nothing searched.
    EXPECT_FALSE(everything.empty());
    EXPECT_EQ(everything.find(platform.token()), std::string::npos);
    EXPECT_EQ(everything.find(platform.otherToken()), std::string::npos);
}

}  // namespace
}  // namespace velto::test
