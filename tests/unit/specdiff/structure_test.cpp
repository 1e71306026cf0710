// What the rules stand on: references (with cycles), allOf, the three
// versions of the format, and where each change is placed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "specdiff/diff.hpp"

namespace velto::specdiff {
namespace {

// Hands failures on as a Result, unlike the string lists below, so tests that look at pointers and
// positions can assert success first and then read the changes themselves. The new text is parsed
// once the old one has succeeded, so if both are bad the old one's error is returned.
Result<std::vector<Change>> compare(const std::string& oldText, const std::string& newText) {
    auto before = Document::Parse(oldText);
    if (!before) return Fail(before.error());
    auto after = Document::Parse(newText);
    if (!after) return Fail(after.error());
    return Compare(*before, *after);
}

// "rule:level message" for every change.
std::vector<std::string> described(const std::string& oldText, const std::string& newText) {
    auto changes = compare(oldText, newText);
    // The failure becomes the sole entry, which lets a table expect an error in the same column as
    // ordinary findings.
    if (!changes) return {"failed: " + changes.error().text()};
    std::vector<std::string> out;
    for (const Change& c : *changes)
        out.push_back(c.rule + ":" + std::string(LevelName(c.level)) + " " + c.message);
    return out;
}

// The argument is placed under components/schemas, so its lines need four spaces of indentation
// and a final line break, and it should define Node, which the one response refers to. The schemas
// are reached through a 200 response, hence the response- rules in the tables.
std::string answering(const std::string& components) {
    return "openapi: 3.0.3\ninfo: {title: t, version: '1'}\npaths:\n  /nodes:\n    get:\n"
           "      responses:\n        '200':\n          description: ok\n          content:\n"
           "            application/json: {schema: {$ref: '#/components/schemas/Node'}}\n"
           "components:\n  schemas:\n" +
           components;
}

TEST(SpecDiffRefs, CyclesEndAndADeepChangeIsFoundOnce) {
    // In the first two cases the walk comes back to Node and must stop there, still reporting the
    // change met on the way; a nested property is named by its dotted path, as in edge.w. In the
    // third, following the references never arrives at a schema, which must end quietly with no
    // change. The last shows that a reference to nothing is not an error and that its replacement
    // by an object is not reported.
    const struct {
        const char* name;
        std::string oldSchemas;
        std::string newSchemas;
        std::vector<std::string> expected;
    } cases[] = {
        {"a schema that holds itself",
         "    Node: {type: object, required: [id], properties: {id: {type: integer}, next: "
         "{$ref: '#/components/schemas/Node'}}}\n",
         "    Node: {type: object, properties: {id: {type: integer}, next: {$ref: "
         "'#/components/schemas/Node'}}}\n",
         {"response-property-made-optional:breaking GET /nodes: response 200 application/json "
          "property 'id': made optional"}},
        {"two schemas that hold each other",
         "    Node: {type: object, properties: {edge: {$ref: '#/components/schemas/Edge'}}}\n"
         "    Edge: {type: object, properties: {to: {$ref: '#/components/schemas/Node'}, w: "
         "{type: integer}}}\n",
         "    Node: {type: object, properties: {edge: {$ref: '#/components/schemas/Edge'}}}\n"
         "    Edge: {type: object, properties: {to: {$ref: '#/components/schemas/Node'}}}\n",
         {"response-property-removed:breaking GET /nodes: response 200 application/json "
          "property 'edge.w': property removed"}},
        {"references that only name each other",
         "    Node: {$ref: '#/components/schemas/Loop'}\n    Loop: {$ref: "
         "'#/components/schemas/Node'}\n",
         "    Node: {$ref: '#/components/schemas/Loop'}\n    Loop: {$ref: "
         "'#/components/schemas/Node'}\n",
         {}},
        {"a reference to nothing",
         "    Node: {$ref: '#/components/schemas/Gone'}\n",
         "    Node: {type: object}\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(answering(c.oldSchemas), answering(c.newSchemas)), c.expected);
    }
}

TEST(SpecDiffRefs, AllOfPartsAreMerged) {
    // Ends with a line break so that a Node definition can be appended to it directly.
    const std::string base =
        "    Base: {type: object, required: [id], properties: {id: {type: integer}}}\n";
    // Merging joins the required lists and the properties of the parts. In the first case Base
    // gives id and the second part gives name, which together equal the flat Node with required:
    // [id, name], so nothing is found. In the second case Base alone loses its required list, and
    // the finding names id as if it stood in Node. The third has Node as a part of itself: that
    // part must be passed over while the other still contributes a.
    const struct {
        const char* name;
        std::string oldSchemas;
        std::string newSchemas;
        std::vector<std::string> expected;
    } cases[] = {
        {"a property moved into an allOf part is no change",
         "    Node: {type: object, required: [id, name], properties: {id: {type: integer}, "
         "name: {type: string}}}\n",
         base + "    Node: {allOf: [{$ref: '#/components/schemas/Base'}, {required: [name], "
                "properties: {name: {type: string}}}]}\n",
         {}},
        {"a change inside an allOf part is found",
         base + "    Node: {allOf: [{$ref: '#/components/schemas/Base'}, {properties: {name: "
                "{type: string}}}]}\n",
         "    Base: {type: object, properties: {id: {type: integer}}}\n"
         "    Node: {allOf: [{$ref: '#/components/schemas/Base'}, {properties: {name: {type: "
         "string}}}]}\n",
         {"response-property-made-optional:breaking GET /nodes: response 200 application/json "
          "property 'id': made optional"}},
        {"an allOf that holds itself ends",
         "    Node: {allOf: [{$ref: '#/components/schemas/Node'}, {properties: {a: {type: "
         "string}}}]}\n",
         "    Node: {allOf: [{$ref: '#/components/schemas/Node'}, {properties: {a: {type: "
         "integer}}}]}\n",
         {"response-type-changed:breaking GET /nodes: response 200 application/json property "
          "'a': type changed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(answering(c.oldSchemas), answering(c.newSchemas)), c.expected);
    }
}

// One schema shared by many operations through a chain of references is
// compared once, and a document of many operations costs no more than a
// pass: a deep chain of shared schemas would otherwise be walked once per use.
TEST(SpecDiffRefs, ASharedSchemaIsComparedOnce) {
    // Each of S0 to S39 refers to the next schema twice, under a and b. Without remembering
    // compared pairs, a walk from S0 would reach S40 along 2^40 routes, about a trillion, and do
    // so for each of the 200 paths. A regression here shows up as a test that does not finish.
    auto doc = [](const char* lastType) {
        std::string text = "openapi: 3.0.3\ninfo: {title: t, version: '1'}\npaths:\n";
        for (int i = 0; i < 200; ++i)
            text += "  /p" + std::to_string(i) +
                    ":\n    get:\n      responses:\n        '200': {description: ok, content: "
                    "{application/json: {schema: {$ref: '#/components/schemas/S0'}}}}\n";
        text += "components:\n  schemas:\n";
        for (int i = 0; i < 40; ++i)
            text += "    S" + std::to_string(i) +
                    ": {type: object, properties: {a: {$ref: "
                    "'#/components/schemas/S" +
                    std::to_string(i + 1) +
                    "'}, b: {$ref: "
                    "'#/components/schemas/S" +
                    std::to_string(i + 1) + "'}}}\n";
        // S39 points at S40, so the leaf has to be defined after the loop. It is the one place
        // where the two documents differ.
        text += std::string("    S40: {type: ") + lastType + "}\n";
        return text;
    };
    auto changes = compare(doc("string"), doc("integer"));
    ASSERT_TRUE(changes) << changes.error().text();
    // One finding for 200 operations, placed at the shared schema itself and not at one of its
    // uses.
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_EQ((*changes)[0].rule, "response-type-changed");
    EXPECT_EQ((*changes)[0].oldPointer, "/components/schemas/S40");
    EXPECT_EQ((*changes)[0].newPointer, "/components/schemas/S40");
}

TEST(SpecDiffVersions, TheSameChangeInEachVersion) {
    // Swagger 2.0 is brought to the same terms as OpenAPI 3: a body parameter is reported as a
    // request body, under application/json when no media type is named. host and basePath join
    // into a URL, with https when no scheme is given, so /v1 to /v2 is one server removed and one
    // added, listed before the operations' changes. A top-level produces applies to the response.
    // In 3.1 the list [string, 'null'] means what nullable: true means in 3.0, so comparing across
    // the versions finds nothing, while dropping null from a request narrows it.
    const struct {
        const char* name;
        std::string oldText;
        std::string newText;
        std::vector<std::string> expected;
    } cases[] = {
        {"Swagger 2.0: a body parameter's property made required",
         "swagger: '2.0'\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    post:\n"
         "      parameters: [{name: body, in: body, schema: {type: object, properties: {name: "
         "{type: string}}}}]\n      responses: {'201': {description: ok}}\n",
         "swagger: '2.0'\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    post:\n"
         "      parameters: [{name: body, in: body, schema: {type: object, required: [name], "
         "properties: {name: {type: string}}}}]\n      responses: {'201': {description: ok}}\n",
         {"request-property-made-required:breaking POST /pets: request body application/json "
          "property 'name': made required"}},
        {"Swagger 2.0: a parameter's type is on the parameter",
         "swagger: '2.0'\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    get:\n"
         "      parameters: [{name: limit, in: query, type: integer}]\n      responses: {}\n",
         "swagger: '2.0'\ninfo: {title: t, version: '1'}\npaths:\n  /pets:\n    get:\n"
         "      parameters: [{name: limit, in: query, type: string}]\n      responses: {}\n",
         {"parameter-type-changed:breaking GET /pets: type of query parameter 'limit' changed"}},
        {"Swagger 2.0: produces and the server's parts",
         "swagger: '2.0'\ninfo: {title: t, version: '1'}\nhost: a.test\nbasePath: /v1\n"
         "produces: [application/json, text/csv]\npaths:\n  /a: {get: {responses: {'200': "
         "{description: ok, schema: {type: string}}}}}\n",
         "swagger: '2.0'\ninfo: {title: t, version: '1'}\nhost: a.test\nbasePath: /v2\n"
         "produces: [application/json]\npaths:\n  /a: {get: {responses: {'200': "
         "{description: ok, schema: {type: string}}}}}\n",
         {"server-url-removed:breaking server URL https://a.test/v1 removed",
          "server-url-added:info server URL https://a.test/v2 added",
          "response-media-type-removed:breaking GET /a: response 200: media type text/csv "
          "removed"}},
        {"OpenAPI 3.1 JSON: a type list loses null in a request",
         R"({"openapi":"3.1.0","info":{"title":"t","version":"1"},"paths":{"/a":{"post":{)"
         R"("requestBody":{"content":{"application/json":{"schema":{"type":["string","null"]}}}},)"
         R"("responses":{}}}}})",
         R"({"openapi":"3.1.0","info":{"title":"t","version":"1"},"paths":{"/a":{"post":{)"
         R"("requestBody":{"content":{"application/json":{"schema":{"type":"string"}}}},)"
         R"("responses":{}}}}})",
         {"request-type-narrowed:breaking POST /a: request body application/json: type "
          "narrowed"}},
        {"OpenAPI 3.0 against 3.1: nullable and a type list say the same",
         "openapi: 3.0.3\ninfo: {title: t, version: '1'}\npaths: {/a: {get: {responses: "
         "{'200': {description: ok, content: {application/json: {schema: {type: string, "
         "nullable: true}}}}}}}}\n",
         "openapi: 3.1.0\ninfo: {title: t, version: '1'}\npaths: {/a: {get: {responses: "
         "{'200': {description: ok, content: {application/json: {schema: {type: [string, "
         "'null']}}}}}}}}\n",
         {}},
        {"not a description",
         "openapi: 3.0.3\npaths: {}\n",
         "title: no\n",
         {"failed: new document: no 'openapi' or 'swagger' version key"}},
    };
    for (const auto& c : cases) {
        // In the last case the text "title: no" parses well enough; the refusal comes from
        // Compare, which knows the sides and so can say "new document".
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(c.oldText, c.newText), c.expected);
    }
}

TEST(SpecDiffPlaces, PointersInBothDocumentsAndThePlaceInTheNewOne) {
    const struct {
        const char* name;
        std::string oldText;
        std::string newText;
        std::string oldPointer, newPointer;
        std::size_t line, column;
        std::string oldValue, newValue;
    } cases[] = {
        {"YAML, a path with a slash in its key",
         "openapi: 3.0.3\npaths:\n  /a/b:\n    get:\n      parameters:\n        - {name: q, in: "
         "query}\n      responses: {}\n",
         "openapi: 3.0.3\npaths:\n  /a/b:\n    get:\n      parameters:\n        - name: q\n"
         "          in: query\n          required: true\n      responses: {}\n",
         "/paths/~1a~1b/get/parameters/0", "/paths/~1a~1b/get/parameters/0", 6, 11, "false",
         "true"},
        {"one-line JSON, removal placed at the new side's nearest place",
         R"({"openapi":"3.0.3","paths":{"/a":{"get":{"responses":{}},"put":{"responses":{}}}}})",
         R"({"openapi":"3.0.3","paths":{"/a":{"get":{"responses":{}}}}})", "/paths/~1a/put",
         "/paths/~1a", 1, 34, "PUT", ""},
        {"a byte-order mark takes no column", "\xEF\xBB\xBF{\"openapi\":\"3.0.3\",\"paths\":{}}",
         "\xEF\xBB\xBF{\"openapi\":\"3.0.3\",\"paths\":{\"/\xC3\xA9\":{}}}", "/paths",
         "/paths/~1\xC3\xA9", 1, 34, "", "/\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changes = compare(c.oldText, c.newText);
        ASSERT_TRUE(changes) << changes.error().text();
        // Asserted because the next line indexes the list, and a second finding would leave it
        // unclear which one the row describes.
        ASSERT_EQ(changes->size(), 1u);
        const Change& change = (*changes)[0];
        EXPECT_EQ(change.oldPointer, c.oldPointer);
        EXPECT_EQ(change.newPointer, c.newPointer);
        EXPECT_EQ(change.newPosition.line, c.line);
        EXPECT_EQ(change.newPosition.column, c.column);
        EXPECT_EQ(change.oldValue, c.oldValue);
        EXPECT_EQ(change.newValue, c.newValue);
    }
}

TEST(SpecDiffDocument, ReadsJsonAndYamlAndPlacesFailures) {
    // The surrogate pair d83d de80 stands for U+1F680, four bytes in UTF-8. Failures point at
    // where reading stopped making sense: the unclosed list at the end of input, just after the 2
    // in column 3; the bad word at its first letter, column 8; the nesting at bracket 257, the
    // first one past the limit of 256.
    const struct {
        const char* name;
        std::string text;
        std::string outcome;  // the scalar at /a/0, or the failure
    } cases[] = {
        {"JSON escapes and a surrogate pair", R"({"a": ["x\"\u00e9\ud83d\ude80\/"]})",
         "x\"\xC3\xA9\xF0\x9F\x9A\x80/"},
        {"YAML alias is the anchored node", "b: &x [v]\na: *x\n", "v"},
        {"JSON never closed", "{\"a\": [1,\n  2", "failed: line 2, column 4: expected ',' or ']'"},
        {"JSON bad word", "{\"a\": [tru]}", "failed: line 1, column 8: invalid value"},
        {"YAML syntax", "a: [1\nb: 2\n", "failed: line 2, column 2: "},
        {"JSON nested too deep", std::string(300, '[') + std::string(300, ']'),
         "failed: line 1, column 257: more than 256 levels of nesting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = Document::Parse(c.text);
        std::string got;
        if (!doc)
            got = "failed: " + doc.error().text();
        else
            got = std::string(doc->text(doc->resolvePointer("#/a/0")));
        // For the YAML syntax error this checks the line and that a column is given; the column's
        // number and the wording after it are left open. Other outcomes must match in full.
        if (c.outcome.starts_with("failed: line 2, column 2: "))
            EXPECT_TRUE(got.starts_with("failed: line 2, column")) << got;
        else
            EXPECT_EQ(got, c.outcome);
    }
}

// A document of aliases to aliases holds each list once however often it
// is named, and is compared without expanding them.
TEST(SpecDiffDocument, AliasesAreNeverExpanded) {
    // x0 is a list of ten scalars and each later list names the one before it three times, so x1
    // is [*a0, *a0, *a0]. Written out, x29 would hold 10 * 3^29 scalars, nearly 700 trillion. The
    // lists are built in rising order because YAML requires an anchor to come before its aliases.
    std::string text = "openapi: 3.0.3\nx0: &a0 [v, v, v, v, v, v, v, v, v, v]\n";
    for (int i = 1; i < 30; ++i) {
        const std::string name = std::to_string(i);
        const std::string before = "*a" + std::to_string(i - 1);
        text += "x" + name + ": &a" + name + " [" + before + ", " + before + ", " + before + "]\n";
    }
    text += "paths: {}\n";
    auto doc = Document::Parse(text);
    ASSERT_TRUE(doc) << doc.error().text();
    // Thirty lists and ten scalars, plus the few other nodes, fit well below this bound; expanding
    // even the first few levels would pass it.
    EXPECT_LT(doc->size(), 200u);
    // The document is compared with itself, so any finding would be a false one.
    auto changes = Compare(*doc, *doc);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->empty());
}

}  // namespace
}  // namespace velto::specdiff
