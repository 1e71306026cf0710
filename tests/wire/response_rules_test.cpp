// How every operation judges the platform's answers: the generic rule, the
// named rule with each operation's phrase, and the payloads they return.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <functional>

#include "support/temp_dir.hpp"
#include "wire_fixture.hpp"

namespace velto::test {
namespace {

// An operation reduced to "the error text, or empty on success".
using Op = std::function<std::string(const api::Client&)>;

// The name goes into the failure message, which is how a failing operation is told from the others
// run on the same case.
struct NamedOp {
    const char* name;
    Op op;
};

// One scripted answer and the error text that every operation in the run must make of it.
struct RuleCase {
    int status;
    std::string body;
    std::string expected;  // "" for success; a trailing "*" matches any rest
};

// The star serves messages that end in the JSON parser's own wording: "invalid JSON: *" accepts
// any reason after the colon. An empty expectation is not a prefix and demands an empty text, that
// is, success; testing for it first also keeps back() from being called on an empty string, which
// is undefined.
void expectText(const std::string& actual, const std::string& expected, const std::string& where) {
    if (!expected.empty() && expected.back() == '*')
        EXPECT_THAT(actual, testing::StartsWith(expected.substr(0, expected.size() - 1))) << where;
    else
        EXPECT_EQ(actual, expected) << where;
}

// Stands for a proxy's error page: not JSON, and well under 1 KiB, so messages quote it whole.
const char* kHtml = "<html><body><h1>502 Bad Gateway</h1></body></html>";

// Adds to the wire fixture a runner that puts operations and cases together, and a scratch
// directory for the upload's source file.
class RuleTest : public WireTest {
protected:
    // Runs the full product of operations and cases, scripting the answer anew before each call.
    // The failure text names operation, status and body.
    void run(const std::vector<NamedOp>& ops, const std::vector<RuleCase>& cases) {
        for (const NamedOp& o : ops) {
            for (const RuleCase& c : cases) {
                server.respond(c.status, c.body);
                expectText(o.op(client), c.expected,
                           fmt::format("{} on {} {}", o.name, c.status, c.body));
            }
        }
    }
    TempDir dir;
};

// Under the generic rule an error status wins over the body: a 403 that says "success":true still
// fails, quoting the raw body. With a success status the body must decode and its success flag
// decides. A 404 is left out on purpose of no case here: two of these operations,
// GetServiceApiSpec and DeleteServiceApiSpec, take it as success, as ApiSpecAbsentOrPresent shows.
TEST_F(RuleTest, GenericRule) {
    // The upload needs a real file on disk. The fixture owns the directory, so the file lasts
    // through all cases, and the closure holds its own copy of the path.
    auto file = dir.write("a.png", "png bytes").string();
    std::vector<NamedOp> ops = {
        {"ListServices", [](auto& c) { return errorText(c.ListServices(kToken, "o")); }},
        {"CreateService",
         [](auto& c) {
             // The three {} arguments are empty optionals, not empty lists.
             return errorText(c.CreateService(kToken, "o", "n", "s", "", "", {}, {}, {}));
         }},
        {"UpdateService", [](auto& c) { return errorText(c.UpdateService(kToken, "s", {})); }},
        {"GetServiceAssets", [](auto& c) { return errorText(c.GetServiceAssets(kToken, "s")); }},
        {"UploadServiceFile",
         [file](auto& c) { return errorText(c.UploadServiceFile(kToken, "s", file, "a.png")); }},
        {"DeleteServiceAssets",
         [](auto& c) { return errorText(c.DeleteServiceAssets(kToken, "s", {"a"})); }},
        {"GetServiceApiSpec", [](auto& c) { return errorText(c.GetServiceApiSpec(kToken, "s")); }},
        {"AssociateApiSpec",
         [](auto& c) {
             return errorText(c.AssociateApiSpec(kToken, "s", "f", "u", "h", 1, "openapi"));
         }},
        {"DeleteServiceApiSpec",
         [](auto& c) { return errorText(c.DeleteServiceApiSpec(kToken, "s")); }},
    };
    // With a success status, a missing flag counts as false: the body "null" gives the fallback
    // "API returned an error", as does an empty error text. Key names match in any case and
    // unknown keys are ignored, so "SUCCESS":true with extras passes.
    std::vector<RuleCase> cases = {
        {500, R"({"success":false,"error":"boom"})",
         R"(API error: {"success":false,"error":"boom"})"},
        {403, R"({"success":true})", R"(API error: {"success":true})"},
        {502, kHtml, std::string("API error: ") + kHtml},
        {400, "", "API error: "},
        // Quoted platform text is cut to 1 KiB and shown escaped.
        {502, std::string(5000, 'x'),
         "API error: " + std::string(1024, 'x') + "... (5000 bytes in all)"},
        {500, "\x1b]0;owned\x07<html>\n", "API error: \\x1b]0;owned\\x07<html>\\n"},
        {200, R"({"success":false,"error":"no\u001b[2Jpe"})", "API error: no\\x1b[2Jpe"},
        {200, kHtml, "failed to parse response: invalid JSON: *"},
        {200, "", "failed to parse response: invalid JSON: *"},
        {200, R"({"success":"yes"})",
         R"(failed to parse response: cannot decode "success": expected boolean, got string)"},
        {200, "[1]",
         R"(failed to parse response: cannot decode "response": expected object, got array)"},
        {200, R"({"success":false,"error":"nope"})", "API error: nope"},
        {200, R"({"success":false,"error":""})", "API returned an error"},
        {200, R"({"success":false})", "API returned an error"},
        {200, "null", "API returned an error"},
        {201, R"({"SUCCESS":true,"extra":[1,{"x":null}]})", ""},
    };
    run(ops, cases);
}

// Under the named rule the phrase opens the message. If the body of an error status decodes, its
// error text follows: "failed to release lock: boom". If it does not, as with HTML, an empty body
// or a "success" of the wrong type, the status and the raw body follow instead. An error status
// fails even with "success":true, leaving nothing after the colon. A success status with an
// unreadable body gets the generic parse message, without the phrase.
std::vector<RuleCase> namedCases(const std::string& phrase) {
    std::string f = "failed to " + phrase;
    return {
        {404, "", f + " (status: 404): "},
        {409, kHtml, f + " (status: 409): " + kHtml},
        {409, std::string(2000, 'x'),
         f + " (status: 409): " + std::string(1024, 'x') + "... (2000 bytes in all)"},
        {500, R"({"success":false,"error":"bo\u001b[2Jom"})", f + ": bo\\x1b[2Jom"},
        {500, R"({"success":false,"error":"boom"})", f + ": boom"},
        {500, R"({"success":true})", f + ": "},
        {503, R"({"success":"no"})", f + R"( (status: 503): {"success":"no"})"},
        {200, "not json", "failed to parse response: invalid JSON: *"},
        {200, R"({"success":false})", f + ": "},
        {200, R"({"success":false,"error":"denied"})", f + ": denied"},
        {202, R"({"success":true})", ""},
    };
}

// Each phrase is part of the text users see, so changing one in the client means changing it here.
TEST_F(RuleTest, NamedRule) {
    std::vector<std::pair<std::string, NamedOp>> ops = {
        {"get service pages",
         {"GetServicePages", [](auto& c) { return errorText(c.GetServicePages(kToken, "s")); }}},
        {"update service pages",
         {"UpdateServicePages",
          [](auto& c) { return errorText(c.UpdateServicePages(kToken, "s", {}, std::nullopt)); }}},
        {"delete service file",
         {"DeleteServiceFile",
          [](auto& c) { return errorText(c.DeleteServiceFile(kToken, "s", "a.md")); }}},
        {"update asset register",
         {"UpdateAssetRegister",
          [](auto& c) { return errorText(c.UpdateAssetRegister(kToken, "s", {})); }}},
        {"release lock",
         {"ReleaseServiceLock",
          [](auto& c) { return errorText(c.ReleaseServiceLock(kToken, "s")); }}},
    };
    // Operations run one at a time because the expected texts depend on the phrase.
    for (const auto& [phrase, op] : ops) run({op}, namedCases(phrase));
}

// A service's metadata is read for what a publish recorded in it; entries
// of another form are left out, and never fail the listing.
TEST_F(WireTest, ServiceMetadataIsReadAndOddEntriesAreLeftOut) {
    // The first service has six entries, of which two are usable. A numeric key, a bare string, a
    // null and an entry without a key are dropped, while the order of the rest is kept.
    server.respond(200, R"({"success":true,"services":[
        {"id":"1","metadata":[{"key":"team","value":{"a":[1,2]},"description":"who"},
                              {"key":7,"value":"x"},"text",null,{"value":"no key"},
                              {"key":"commit","value":"abc"}]},
        {"id":"2","metadata":{"key":"team"}},
        {"id":"3","metadata":null}]})");
    auto services = client.ListServices(kToken, "o");
    ASSERT_TRUE(services) << errorText(services);
    ASSERT_EQ(services->size(), 3u);
    const auto& metadata = (*services)[0].Metadata;
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(metadata[0].Key, "team");
    // The value is kept as JSON of any shape, an object here and a plain string in the next entry.
    EXPECT_EQ(metadata[0].Value, nlohmann::json::parse(R"({"a":[1,2]})"));
    EXPECT_EQ(metadata[0].Description, "who");
    EXPECT_EQ(metadata[1].Key, "commit");
    EXPECT_EQ(metadata[1].Value, "abc");
    // Metadata that is an object instead of a list, or null, reads as empty, and the service
    // itself stays in the listing.
    EXPECT_TRUE((*services)[1].Metadata.empty());
    EXPECT_TRUE((*services)[2].Metadata.empty());
}

TEST_F(WireTest, ListsDecodeInThePlatformsOrder) {
    // A missing list, a null and an empty list all mean no services, none of them an error.
    for (const char* empty : {R"({"success":true})", R"({"success":true,"services":null})",
                              R"({"success":true,"services":[]})"}) {
        server.respond(200, empty);
        auto services = client.ListServices(kToken, "o");
        ASSERT_TRUE(services) << errorText(services);
        EXPECT_TRUE(services->empty()) << empty;
    }
    // The entry with id "2" comes first and must stay first: nothing sorts by id. The second entry
    // spells its keys "ID" and "Slug" to show that case is ignored inside entries too, and "owner"
    // is an unknown key that must do no harm.
    server.respond(200, R"({"success":true,"services":[
        {"id":"2","name":"B","slug":"b","description":"d","owner":{"x":1}},
        {"ID":"1","Slug":"a"}]})");
    auto services = client.ListServices(kToken, "o");
    ASSERT_TRUE(services) << errorText(services);
    ASSERT_EQ(services->size(), 2u);
    EXPECT_EQ((*services)[0].ID, "2");
    EXPECT_EQ((*services)[0].Description, "d");
    EXPECT_EQ((*services)[1].ID, "1");
    EXPECT_EQ((*services)[1].Slug, "a");

    // A creation returns its single record under "service", not in a list.
    server.respond(200, R"({"success":true,"service":{"id":"new","name":"N"}})");
    auto created = client.CreateService(kToken, "o", "N", "n", "", "", {}, {}, {});
    ASSERT_TRUE(created) << errorText(created);
    EXPECT_EQ(created->ID, "new");

    // The two pages carry the two written forms of a time: an object with _seconds and
    // _nanoseconds, and an ISO 8601 string.
    server.respond(200, R"({"success":true,"pages":[
        {"filePath":"docs/a.md","title":"A","storageUrl":"u","hash":"h","updatedAt":{"_seconds":7,"_nanoseconds":0}},
        {"filePath":"README.md","order":-1,"updatedAt":"2024-01-01T00:00:00Z"}]})");
    auto pages = client.GetServicePages(kToken, "s");
    ASSERT_TRUE(pages) << errorText(pages);
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].UpdatedAt, (api::Timestamp{7, 0}));
    EXPECT_EQ((*pages)[1].Order, -1);
    // 2024-01-01 is 19723 days after the epoch, and 19723 * 86400 = 1704067200 seconds.
    EXPECT_EQ((*pages)[1].UpdatedAt, (api::Timestamp{1704067200, 0}));

    // Here updatedAt is a bare number, which must decode without failing the answer.
    server.respond(200, R"({"success":true,"assets":[{"path":"i.png","hash":"h","size":3,
        "storageUrl":"u","contentType":"image/png","updatedAt":1}]})");
    auto assets = client.GetServiceAssets(kToken, "s");
    ASSERT_TRUE(assets) << errorText(assets);
    ASSERT_EQ(assets->size(), 1u);
    EXPECT_EQ((*assets)[0].Size, 3);
    EXPECT_EQ((*assets)[0].StorageURL, "u");
}

// Unlike odd metadata, an unreadable time is not skipped: one bad entry fails the whole call. The
// message quotes the value as it arrived, so the space inside "{ }" has to survive.
TEST_F(WireTest, BadTimestampsFailTheWholeAnswer) {
    server.respond(200, R"({"success":true,"pages":[{"filePath":"a","updatedAt":{ }}]})");
    EXPECT_EQ(errorText(client.GetServicePages(kToken, "s")),
              "failed to parse response: unable to parse timestamp from JSON: { }");
    server.respond(200, R"({"success":true,"apiSpec":{"hash":"h","updatedAt":"soon"}})");
    EXPECT_EQ(errorText(client.GetServiceApiSpec(kToken, "s")),
              R"(failed to parse response: unable to parse timestamp from JSON: "soon")");
}

// The result has two layers: the outer one says whether the call worked, the inner one whether a
// spec exists. A 404 means no spec whatever its body, even an HTML page, and so does a success
// with the key missing or null.
TEST_F(WireTest, ApiSpecAbsentOrPresent) {
    struct {
        int status;
        const char* body;
        bool present;
    } cases[] = {
        {404, R"({"success":false,"error":"not found"})", false},
        {404, kHtml, false},
        {200, R"({"success":true})", false},
        {200, R"({"success":true,"apiSpec":null})", false},
        {200,
         R"({"success":true,"apiSpec":{"filePath":"o.yaml","hash":"h","size":5,"format":"openapi"}})",
         true},
    };
    // The row with a spec must stay last, because the call after the loop is answered with it
    // again.
    for (const auto& c : cases) {
        server.respond(c.status, c.body);
        auto spec = client.GetServiceApiSpec(kToken, "s");
        ASSERT_TRUE(spec) << c.body << ": " << errorText(spec);
        EXPECT_EQ(spec->has_value(), c.present) << c.body;
    }
    auto spec = client.GetServiceApiSpec(kToken, "s");
    // Tests the outer result before looking into the inner optional.
    ASSERT_TRUE(spec && *spec);
    EXPECT_EQ((*spec)->FilePath, "o.yaml");
    EXPECT_EQ((*spec)->Size, 5);

    // Deleting a spec that is already gone counts as success, so a repeated deletion does no harm.
    server.respond(404, "");
    EXPECT_TRUE(client.DeleteServiceApiSpec(kToken, "s"));
    EXPECT_TRUE(client.DeleteServiceApiSpec(kToken, "s"));

    // An answer without an "apiSpec" is still a success; the caller gets an empty optional and
    // must check it before use.
    server.respond(200, R"({"success":true})");
    auto associated = client.AssociateApiSpec(kToken, "s", "f", "u", "h", 1, "openapi");
    ASSERT_TRUE(associated);
    EXPECT_FALSE(associated->has_value());
}

}  // namespace
}  // namespace velto::test
