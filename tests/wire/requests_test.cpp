// What goes on the wire: method, path, query, headers and body bytes of every
// operation, and where NewClient points the client.

#include <gmock/gmock.h>
#include <stdlib.h>

#include <functional>
#include <set>

#include "support/temp_dir.hpp"
#include "wire_fixture.hpp"

namespace velto::test {
namespace {

using api::AssetRecord;
using api::PageRecord;
using nlohmann::ordered_json;

// One row of the table that EveryOperationSendsExactlyItsRequest walks. The call runs one
// operation and drops its result; the other fields are what the server must have recorded for it.
// The query is compared in its encoded form, without the question mark. A row without a body also
// demands zero body bytes and no Content-Type.
struct Shape {
    const char* name;
    std::function<void(const api::Client&)> call;
    std::string method;
    std::string path;
    std::string query;
    std::optional<std::string> body;  // JSON body; none for body-less requests
};

// The closures capture with [=], so links and meta are copied into those that use them and stay
// alive after this function returns. Captured by reference, they would dangle by the time the test
// runs a row.
std::vector<Shape> shapes() {
    auto t = kToken;
    // The first link has an empty description and the expected bodies leave that key out; the
    // second has one and it is written.
    std::vector<api::ServiceLink> links{{"Docs", "https://d", ""}, {"Repo", "https://r", "code"}};
    // The value's inner keys go out sorted, "leads" before "name", because nlohmann::json keeps
    // objects in a sorted map. A null value is still written as "value":null, while an empty
    // description is dropped.
    std::vector<api::ServiceMetadata> meta{
        {"team", nlohmann::json{{"name", "core"}, {"leads", {"a", "b"}}}, ""},
        {"tier", nullptr, "support tier"}};
    return {
        {"ListServices", [=](auto& c) { (void)c.ListServices(t, "org1"); }, "GET",
         "/api/organizations/org1/services", "", std::nullopt},
        {"CreateServiceAbsentLists",
         [=](auto& c) { (void)c.CreateService(t, "o1", "N", "s", "", "", {}, {}, {}); }, "POST",
         "/api/services", "",
         R"({"config":null,"description":"","links":null,"metadata":null,"name":"N","organizationId":"o1","repository":"","slug":"s"})"},
        {"CreateServiceFull",
         [=](auto& c) {
             (void)c.CreateService(t, "o1", "Name", "slug", "Desc \"q\"", "https://git", links,
                                   meta,
                                   nlohmann::json{{"readmePath", "R.md"}, {"docsFolder", "docs"}});
         },
         "POST", "/api/services", "",
         R"({"config":{"docsFolder":"docs","readmePath":"R.md"},"description":"Desc \"q\"","links":[{"title":"Docs","href":"https://d"},{"title":"Repo","href":"https://r","description":"code"}],"metadata":[{"key":"team","value":{"leads":["a","b"],"name":"core"}},{"key":"tier","value":null,"description":"support tier"}],"name":"Name","organizationId":"o1","repository":"https://git","slug":"slug"})"},
        {"CreateServiceEmptyConfig",
         [=](auto& c) {
             (void)c.CreateService(t, "o1", "N", "s", "", "", std::vector<api::ServiceLink>{},
                                   std::vector<api::ServiceMetadata>{}, nlohmann::json::object());
         },
         "POST", "/api/services", "",
         R"({"config":{},"description":"","links":[],"metadata":[],"name":"N","organizationId":"o1","repository":"","slug":"s"})"},
        {"UpdateService",
         [=](auto& c) {
             // The map sorts the top-level keys: inserted as name, links, config, tags, they go
             // out as config, links, name, tags.
             std::map<std::string, ordered_json> updates;
             updates["name"] = "N";
             // The links keep the field order title, href, description on the wire; sorted keys
             // would put href before title and break the byte comparison.
             updates["links"] = api::ToJson(links);
             updates["config"] = nlohmann::json{{"readmePath", "R.md"}, {"docsFolder", "d"}};
             // A brace list of two plain strings becomes the JSON array ["x","y"]; nlohmann makes
             // an object of a brace list if its elements are themselves pairs that start with a
             // string.
             updates["tags"] = {"x", "y"};
             (void)c.UpdateService(t, "svc1", updates);
         },
         "PUT", "/api/services/svc1", "",
         R"({"config":{"docsFolder":"d","readmePath":"R.md"},"links":[{"title":"Docs","href":"https://d"},{"title":"Repo","href":"https://r","description":"code"}],"name":"N","tags":["x","y"]})"},
        {"AcquireLock",
         [=](auto& c) { (void)c.AcquireServiceLockWithOptions(t, "svc1", "cli-publish", true); },
         "POST", "/api/services/svc1/locks", "",
         R"({"forceAcquire":true,"operation":"cli-publish"})"},
        {"ReleaseLock", [=](auto& c) { (void)c.ReleaseServiceLock(t, "svc1"); }, "DELETE",
         "/api/services/svc1/locks", "", R"({"forceRelease":false})"},
        {"GetServicePages", [=](auto& c) { (void)c.GetServicePages(t, "svc1"); }, "GET",
         "/api/services/svc1/pages", "", std::nullopt},
        {"UpdateServicePagesNoConfig",
         [=](auto& c) {
             // An order of 0 is left out of the body, while -1 is written. The trailing {5, 0} of
             // the first record is not sent either.
             std::vector<PageRecord> pages{{"docs/a.md", "A", 0, "https://s/a", "h1", {5, 0}},
                                           {"README.md", "Readme", -1, "https://s/r", "h2", {}}};
             (void)c.UpdateServicePages(t, "svc1", pages, std::nullopt);
         },
         "POST", "/api/services/svc1/pages", "",
         R"({"pages":[{"filePath":"docs/a.md","hash":"h1","storageUrl":"https://s/a","title":"A"},{"filePath":"README.md","hash":"h2","order":-1,"storageUrl":"https://s/r","title":"Readme"}]})"},
        {"UpdateServicePagesEmpty",
         [=](auto& c) { (void)c.UpdateServicePages(t, "svc1", {}, nlohmann::json::object()); },
         "POST", "/api/services/svc1/pages", "", R"({"config":{},"pages":[]})"},
        {"DeleteServiceFile",
         [=](auto& c) { (void)c.DeleteServiceFile(t, "svc1", "docs/a b&c/\xC3\xA9.md"); }, "DELETE",
         "/api/services/svc1/files", "path=docs%2Fa+b%26c%2F%C3%A9.md", std::nullopt},
        {"GetServiceAssets", [=](auto& c) { (void)c.GetServiceAssets(t, "svc1"); }, "GET",
         "/api/services/svc1/assets", "", std::nullopt},
        {"UpdateAssetRegister",
         [=](auto& c) {
             // Unlike a page's order of 0, empty strings and a size of 0 are written here, so the
             // blank second record goes out with all five keys. The trailing {9, 9} stays off the
             // wire.
             std::vector<AssetRecord> assets{
                 {"docs/i.png", "h", 12, "https://s/i", "image/png", {9, 9}},
                 {"", "", 0, "", "", {}}};
             (void)c.UpdateAssetRegister(t, "svc1", assets);
         },
         "POST", "/api/services/svc1/assets", "",
         R"({"assets":[{"contentType":"image/png","hash":"h","path":"docs/i.png","size":12,"storageUrl":"https://s/i"},{"contentType":"","hash":"","path":"","size":0,"storageUrl":""}]})"},
        {"UpdateAssetRegisterEmpty", [=](auto& c) { (void)c.UpdateAssetRegister(t, "svc1", {}); },
         "POST", "/api/services/svc1/assets", "", R"({"assets":[]})"},
        {"DeleteServiceAssets",
         [=](auto& c) {
             (void)c.DeleteServiceAssets(t, "svc1", {"a b.png", "img/c.png"});
         },
         "DELETE", "/api/services/svc1/assets", "paths=a+b.png&paths=img%2Fc.png", std::nullopt},
        {"DeleteServiceAssetsNone", [=](auto& c) { (void)c.DeleteServiceAssets(t, "svc1", {}); },
         "DELETE", "/api/services/svc1/assets", "", std::nullopt},
        {"GetServiceApiSpec", [=](auto& c) { (void)c.GetServiceApiSpec(t, "svc1"); }, "GET",
         "/api/services/svc1/apiSpec", "", std::nullopt},
        {"AssociateApiSpec",
         [=](auto& c) {
             (void)c.AssociateApiSpec(t, "svc1", "api/openapi.yaml", "https://s/o", "abc", 4096,
                                      "openapi");
         },
         "POST", "/api/services/svc1/apiSpec", "",
         R"({"filePath":"api/openapi.yaml","format":"openapi","hash":"abc","size":4096,"storageUrl":"https://s/o"})"},
        {"DeleteServiceApiSpec", [=](auto& c) { (void)c.DeleteServiceApiSpec(t, "svc1"); },
         "DELETE", "/api/services/svc1/apiSpec", "", std::nullopt},
        {"ValidateToken", [=](auto& c) { (void)c.ValidateToken(t); }, "GET",
         "/api/organizations/details", "", std::nullopt},
    };
}

// Only these may appear: the two we set and the ones HTTP itself needs.
void expectOnlyProtocolHeaders(const RecordedRequest& r, bool withBody, const char* name) {
    // Names are held in lower case because HTTP header names ignore case; the loop lowers each
    // received name before looking it up.
    std::set<std::string> allowed{"host", "accept", "authorization"};
    // Content-Length is allowed with a body alone, so a GET or a body-less DELETE that announced a
    // length would fail here.
    if (withBody) allowed.insert({"content-type", "content-length"});
    for (const auto& [header, value] : r.headers) {
        std::string lower = header;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF, which a plain char can hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(allowed.count(lower)) << name << ": unexpected header " << header;
    }
    EXPECT_EQ(r.header("Authorization"), "Bearer " + std::string(kToken)) << name;
    // libcurl can add "Expect: 100-continue" to larger bodies by itself, which may delay the
    // upload while it waits for an interim answer.
    EXPECT_FALSE(r.hasHeader("Expect")) << name;
}

// All rows share one server and one client, so the recorded requests pile up across rows. Each row
// must add exactly one; a row that sent none would otherwise be compared with its predecessor's
// request, which is why the count is an ASSERT that ends the test.
TEST_F(WireTest, EveryOperationSendsExactlyItsRequest) {
    for (const Shape& s : shapes()) {
        std::size_t before = server.requests().size();
        s.call(client);
        // The local copy keeps the reference r valid through the checks below.
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1) << s.name;
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.method, s.method) << s.name;
        EXPECT_EQ(r.path, s.path) << s.name;
        EXPECT_EQ(r.query, s.query) << s.name;
        expectOnlyProtocolHeaders(r, s.body.has_value(), s.name);
        if (s.body) {
            // This compares bytes, not parsed JSON, so key order, escaping and spacing all count.
            EXPECT_EQ(r.body, *s.body) << s.name;
            EXPECT_EQ(r.header("Content-Type"), "application/json") << s.name;
        } else {
            EXPECT_EQ(r.bodySize, 0u) << s.name;
            EXPECT_FALSE(r.hasHeader("Content-Type")) << s.name;
        }
    }
}

// NaN and infinity cannot be written in JSON. The client must report that as an error of its own,
// both for a value nested in metadata and for a top-level update.
TEST_F(WireTest, BodiesWithoutAJsonFormAreRefusedBeforeSending) {
    std::vector<api::ServiceMetadata> meta{{"k", std::nan(""), ""}};
    auto created =
        client.CreateService(kToken, "o", "n", "s", "", "", std::nullopt, meta, std::nullopt);
    EXPECT_EQ(errorText(created), "failed to create request body: unsupported value: NaN");
    // HUGE_VAL is positive infinity with IEEE doubles, hence the "+Inf" in the expected text.
    std::map<std::string, ordered_json> updates{{"x", HUGE_VAL}};
    EXPECT_EQ(errorText(client.UpdateService(kToken, "s", updates)),
              "failed to create request body: unsupported value: +Inf");
    // Checked after both calls, so it covers the creation and the update.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WireTest, DeleteServiceAssetsPrintsItsUrlFirst) {
    // Capturing has to start before the call and ends with GetCapturedStdout, which also gives
    // stdout back to the test runner.
    testing::internal::CaptureStdout();
    (void)client.DeleteServiceAssets(kToken, "svc1", {"a b.png", "img/c.png"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out,
                testing::HasSubstr("DEBUG: DeleteServiceAssets URL: " + server.url() +
                                   "/api/services/svc1/assets?paths=a+b.png&paths=img%2Fc.png\n"));
}

// Puts an environment variable back when the scope ends, also when a failed ASSERT returns from
// the test early. Declare it before the first setenv or unsetenv, or it saves the changed value.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : m_name(name) {
        // The value is copied at once, since a later setenv may invalidate the pointer getenv
        // returned.
        if (const char* v = getenv(name)) m_old = v;
    }
    ~EnvGuard() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Borrowed, not copied: the name must outlive the guard, as the string literals passed below
    // do.
    const char* m_name;
    // No value means the variable was unset and is unset again; a variable set to "" is restored
    // as empty.
    std::optional<std::string> m_old;
};

TEST(NewClient, BaseUrlFromTheEnvironment) {
    EnvGuard guard("VELTO_API_URL");
    // The guard has already saved the old value, so the default can be tested whatever the
    // caller's environment holds.
    unsetenv("VELTO_API_URL");
    EXPECT_EQ(api::NewClient().GetBaseURL(), "https://api.veltodocs.com/api");
    // An empty variable counts as unset. Exactly one trailing slash is removed: "/api//" keeps
    // one, and "/" becomes the empty string.
    struct {
        const char* env;
        const char* base;
    } cases[] = {
        {"", "https://api.veltodocs.com/api"},
        {"http://h:1/api", "http://h:1/api"},
        {"http://h:1/api/", "http://h:1/api"},
        {"http://h:1/api//", "http://h:1/api/"},
        {"/", ""},
    };
    for (const auto& c : cases) {
        // The variable is set before NewClient is called, so each row needs a new client to see
        // its value.
        setenv("VELTO_API_URL", c.env, 1);
        EXPECT_EQ(api::NewClient().GetBaseURL(), c.base) << c.env;
    }
}

// Follows the slash rule through to the wire. "/api/" loses its slash and gives
// "/api/services/..."; "/api//" keeps one, which stays in front of the operation's own and gives
// "/api//services/...".
TEST(NewClient, TrailingSlashesShapeTheRequestPath) {
    EnvGuard guard("VELTO_API_URL");
    ScriptedServer server;
    // setenv copies its value, so the temporary string may die at the end of the statement.
    setenv("VELTO_API_URL", (server.url() + "/api/").c_str(), 1);
    (void)api::NewClient().GetServiceAssets(kToken, "s");
    setenv("VELTO_API_URL", (server.url() + "/api//").c_str(), 1);
    (void)api::NewClient().GetServiceAssets(kToken, "s");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/services/s/assets");
    EXPECT_EQ(requests[1].path, "/api//services/s/assets");
}

}  // namespace
}  // namespace velto::test
