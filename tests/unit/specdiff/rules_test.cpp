// Each rule against an old/new pair that shows it, beside look-alikes that
// must not trip it (a new optional parameter, an added response property).
// Every case lists all the changes it expects, so a spurious extra finding
// fails as surely as a missing one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "specdiff/diff.hpp"

namespace velto::specdiff {
namespace {

using Found = std::vector<std::string>;

// "rule:level" for every change, in the order found.
Found changesOf(const std::string& oldText, const std::string& newText) {
    // A failure to parse or compare comes back as a one-element list holding the error text. It
    // can't equal a list of rules, so the case fails with the reason printed, and neither result
    // is dereferenced while it holds an error.
    auto before = Document::Parse(oldText);
    auto after = Document::Parse(newText);
    if (!before) return {"old failed: " + before.error().text()};
    if (!after) return {"new failed: " + after.error().text()};
    auto changes = Compare(*before, *after);
    if (!changes) return {"failed: " + changes.error().text()};
    Found out;
    // Messages, pointers and positions are left out, so these cases pin the rule, its level and
    // the order. The lists are compared element by element: two right findings in the wrong order
    // still fail.
    for (const Change& c : *changes) out.push_back(c.rule + ":" + std::string(LevelName(c.level)));
    return out;
}

// The body follows the header directly, so it has to start at column one with a top-level key such
// as paths, servers or security, and end its own last line. The version is quoted to make it a
// YAML string and not a number.
std::string oas(const std::string& body) {
    return "openapi: 3.0.3\ninfo: {title: Pets, version: '1'}\n" + body;
}

// GET /pets with `params` (a flow list) and a 200 answer.
std::string getWith(const std::string& params) {
    // The list is spliced into one line in flow style, which spares callers any indentation. The
    // response is fixed, so two results of this helper differ in their parameters alone.
    return oas("paths:\n  /pets:\n    get:\n      parameters: " + params +
               "\n      responses: {'200': {description: ok}}\n");
}

// POST /pets taking `schema` as JSON.
std::string postTaking(const std::string& schema, const std::string& bodyExtra = "") {
    // bodyExtra lands inside the requestBody map just before content, so a non-empty value must
    // end with a comma and a space, as "required: true, " does. The three closing braces end the
    // media type, content and requestBody maps.
    return oas("paths:\n  /pets:\n    post:\n      requestBody: {" + bodyExtra +
               "content: {application/json: {schema: " + schema +
               "}}}\n      responses: {'201': {description: ok}}\n");
}

// GET /pets answering 200 with `schema` as JSON.
std::string getAnswering(const std::string& schema) {
    // The same schema text can go through this helper or postTaking. The side it is used on
    // decides whether the rules found start with response- or request-, and which direction of
    // change is breaking.
    return oas(
        "paths:\n  /pets:\n    get:\n      responses:\n        '200': {description: ok, "
        "content: {application/json: {schema: " +
        schema + "}}}\n");
}

// An empty expected list means the two texts must compare as equal. That is how the look-alike
// cases are written.
struct RuleCase {
    const char* name;
    std::string oldText;
    std::string newText;
    Found expected;
};

void runCases(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        // The cases share one EXPECT_EQ, so the trace is what tells a failure's case apart. EXPECT
        // rather than ASSERT lets the remaining cases run after a failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(changesOf(c.oldText, c.newText), c.expected);
    }
}

TEST(SpecDiffRules, PathsAndOperations) {
    // The old side for the first three cases: GET and POST on /pets, and GET on /pets/{id}. Each
    // new text drops one part and repeats the rest unchanged.
    const std::string two =
        oas("paths:\n  /pets: {get: {responses: {'200': {description: ok}}}, post: {responses: "
            "{'201': {description: ok}}}}\n  /pets/{id}: {get: {responses: {'200': {description: "
            "ok}}}}\n");
    // Removing /pets/{id} takes its GET along, yet one path-removed is expected and no
    // operation-removed beside it. Paths are paired without regard to the name inside the braces:
    // /pets/{id} and /pets/{petId} are one path, or the case would yield a removed and an added
    // path. The renamed parameter is then info, since a caller fills in that place in the URL and
    // never sends the name.
    runCases({
        {"nothing changed", two, two, {}},
        {"operation removed",
         two,
         oas("paths:\n  /pets: {get: {responses: {'200': {description: ok}}}}\n  /pets/{id}: "
             "{get: {responses: {'200': {description: ok}}}}\n"),
         {"operation-removed:breaking"}},
        {"path removed, one change for the path alone",
         two,
         oas("paths:\n  /pets: {get: {responses: {'200': {description: ok}}}, post: "
             "{responses: {'201': {description: ok}}}}\n"),
         {"path-removed:breaking"}},
        {"path added", oas("paths: {}\n"), oas("paths:\n  /a: {}\n"), {"path-added:info"}},
        {"a path parameter renamed keeps the path",
         oas("paths:\n  /pets/{id}:\n    get:\n      parameters: [{name: id, in: path, "
             "required: true, schema: {type: string}}]\n      responses: {'200': "
             "{description: ok}}\n"),
         oas("paths:\n  /pets/{petId}:\n    get:\n      parameters: [{name: petId, in: path, "
             "required: true, schema: {type: string}}]\n      responses: {'200': "
             "{description: ok}}\n"),
         {"parameter-renamed:info"}},
        {"operation deprecated",
         oas("paths: {/a: {get: {responses: {}}}}\n"),
         oas("paths: {/a: {get: {deprecated: true, responses: {}}}}\n"),
         {"operation-deprecated:warning"}},
    });
}

TEST(SpecDiffRules, Parameters) {
    // The common starting point: an optional integer in the query. Most cases alter one attribute
    // of it, so the rule expected can be traced to that attribute.
    const std::string limit = "[{name: limit, in: query, schema: {type: integer}}]";
    // A rename is a guess from a parameter that vanished and one that appeared. limit to max, both
    // integers in the query, counts as one; limit to q, integer to string, is reported as a
    // removal followed by an addition. A query rename is breaking because clients send the name.
    // The same name under another location is a move instead. Integer to number is a widening, as
    // a number accepts any integer, while integer to string breaks callers. An operation's own
    // parameter replaces the path's parameter of the same name and location, so the override reads
    // as limit made required.
    runCases({
        {"optional parameter added",
         getWith("[]"),
         getWith(limit),
         {"parameter-added-optional:info"}},
        {"required parameter added",
         getWith("[]"),
         getWith("[{name: limit, in: query, required: true, schema: {type: integer}}]"),
         {"parameter-added-required:breaking"}},
        {"parameter removed",
         getWith(limit + std::string()),
         getWith("[]"),
         {"parameter-removed:breaking"}},
        {"parameter renamed",
         getWith(limit),
         getWith("[{name: max, in: query, schema: {type: integer}}]"),
         {"parameter-renamed:breaking"}},
        {"a parameter gone and one of another type come are no rename",
         getWith(limit),
         getWith("[{name: q, in: query, schema: {type: string}}]"),
         {"parameter-removed:breaking", "parameter-added-optional:info"}},
        {"a parameter shared by two operations is judged once at its place",
         oas("paths:\n  /a: {get: {parameters: [$ref: '#/components/parameters/L'], responses: "
             "{}}, put: {parameters: [$ref: '#/components/parameters/L'], responses: {}}}\n"
             "components: {parameters: {L: {name: limit, in: query, schema: {type: integer}}}}\n"),
         oas("paths:\n  /a: {get: {parameters: [$ref: '#/components/parameters/L'], responses: "
             "{}}, put: {parameters: [$ref: '#/components/parameters/L'], responses: {}}}\n"
             "components: {parameters: {L: {name: limit, in: query, schema: {type: integer, "
             "maximum: 10}}}}\n"),
         {"parameter-maximum-added:breaking"}},
        {"parameter moved",
         getWith(limit),
         getWith("[{name: limit, in: header, schema: {type: integer}}]"),
         {"parameter-moved:breaking"}},
        {"parameter made required",
         getWith(limit),
         getWith("[{name: limit, in: query, required: true, schema: {type: integer}}]"),
         {"parameter-made-required:breaking"}},
        {"parameter made optional",
         getWith("[{name: limit, in: query, required: true, schema: {type: integer}}]"),
         getWith(limit),
         {"parameter-made-optional:info"}},
        {"parameter type changed",
         getWith(limit),
         getWith("[{name: limit, in: query, schema: {type: string}}]"),
         {"parameter-type-changed:breaking"}},
        {"parameter type widened",
         getWith(limit),
         getWith("[{name: limit, in: query, schema: {type: number}}]"),
         {"parameter-type-widened:info"}},
        {"parameter format changed",
         getWith("[{name: limit, in: query, schema: {type: integer, format: int64}}]"),
         getWith("[{name: limit, in: query, schema: {type: integer, format: int32}}]"),
         {"parameter-format-changed:breaking"}},
        {"parameter through a $ref, unchanged",
         oas("paths:\n  /pets:\n    get:\n      parameters: [{$ref: '#/components/parameters/L'}]"
             "\n      responses: {'200': {description: ok}}\ncomponents: {parameters: {L: {name: "
             "limit, in: query}}}\n"),
         getWith("[{name: limit, in: query}]"),
         {}},
        {"path-level parameter overridden as required",
         oas("paths:\n  /pets:\n    parameters: [{name: limit, in: query}]\n    get: "
             "{responses: {}}\n"),
         oas("paths:\n  /pets:\n    parameters: [{name: limit, in: query}]\n    get: "
             "{parameters: [{name: limit, in: query, required: true}], responses: {}}\n"),
         {"parameter-made-required:breaking"}},
    });
}

TEST(SpecDiffRules, RequestBodies) {
    // The old body for nearly all the cases. It carries one constraint of each sort the cases
    // tighten or loosen: a required name, length limits, a numeric range and an enum.
    const std::string pet =
        "{type: object, required: [name], properties: {name: {type: string, maxLength: 50, "
        "minLength: 1}, age: {type: number, minimum: 0, maximum: 30}, kind: {type: string, "
        "enum: [cat, dog]}}}";
    // Rebuilds the object from its three property schemas, so a case can replace one and pass the
    // others through unchanged.
    auto petWith = [](const std::string& name, const std::string& age, const std::string& kind,
                      const std::string& extra = "") {
        // The extra text goes straight after name inside the required list, so it must begin with
        // a comma: ", age" gives required: [name, age].
        return "{type: object, required: [name" + extra + "], properties: {name: " + name +
               ", age: " + age + ", kind: " + kind + "}}";
    };
    // These three must say the same as the properties written out in pet. If one drifted, the
    // cases built with petWith would report a second difference; the first case below is there to
    // catch that.
    const std::string name = "{type: string, maxLength: 50, minLength: 1}";
    const std::string age = "{type: number, minimum: 0, maximum: 30}";
    const std::string kind = "{type: string, enum: [cat, dog]}";
    // A client writes the request, so whatever makes the server accept less is breaking and
    // whatever makes it accept more is info. With maxLength 50, lowering it to 20 refuses a name
    // of 30 characters that used to pass, while raising it to 80 refuses nothing new. Likewise
    // number to integer refuses an age of 2.5. A new property is harmless until it is listed in
    // required. When both ends of a range move, the maximum is reported before the minimum.
    // Swapping JSON for XML gives a removal and an addition, with no findings from the schema
    // under them.
    runCases({
        {"the helper builds the same schema",
         postTaking(pet),
         postTaking(petWith(name, age, kind)),
         {}},
        {"body made required",
         postTaking(pet),
         postTaking(pet, "required: true, "),
         {"request-body-made-required:breaking"}},
        {"property made required",
         postTaking(pet),
         postTaking(petWith(name, age, kind, ", age")),
         {"request-property-made-required:breaking"}},
        {"optional property added",
         postTaking(pet),
         postTaking("{type: object, required: [name], properties: {name: " + name +
                    ", age: " + age + ", kind: " + kind + ", tag: {type: string}}}"),
         {"request-property-added:info"}},
        {"required property added",
         postTaking(pet),
         postTaking("{type: object, required: [name, tag], properties: {name: " + name +
                    ", age: " + age + ", kind: " + kind + ", tag: {type: string}}}"),
         {"request-property-added-required:breaking"}},
        {"type narrowed",
         postTaking(pet),
         postTaking(petWith(name, "{type: integer, minimum: 0, maximum: 30}", kind)),
         {"request-type-narrowed:breaking"}},
        {"type widened",
         postTaking(petWith(name, "{type: integer, minimum: 0, maximum: 30}", kind)),
         postTaking(pet),
         {"request-type-widened:info"}},
        {"enum value removed",
         postTaking(pet),
         postTaking(petWith(name, age, "{type: string, enum: [cat]}")),
         {"request-enum-value-removed:breaking"}},
        {"enum value added",
         postTaking(pet),
         postTaking(petWith(name, age, "{type: string, enum: [cat, dog, bird]}")),
         {"request-enum-value-added:info"}},
        {"maxLength lowered",
         postTaking(pet),
         postTaking(petWith("{type: string, maxLength: 20, minLength: 1}", age, kind)),
         {"request-max-length-lowered:breaking"}},
        {"maxLength raised",
         postTaking(pet),
         postTaking(petWith("{type: string, maxLength: 80, minLength: 1}", age, kind)),
         {"request-max-length-raised:info"}},
        {"minLength raised",
         postTaking(pet),
         postTaking(petWith("{type: string, maxLength: 50, minLength: 3}", age, kind)),
         {"request-min-length-raised:breaking"}},
        {"maximum lowered and minimum raised",
         postTaking(pet),
         postTaking(petWith(name, "{type: number, minimum: 1, maximum: 20}", kind)),
         {"request-maximum-lowered:breaking", "request-minimum-raised:breaking"}},
        {"additional properties closed",
         postTaking(pet),
         postTaking("{type: object, additionalProperties: false, required: [name], properties: "
                    "{name: " +
                    name + ", age: " + age + ", kind: " + kind + "}}"),
         {"request-additional-properties-closed:breaking"}},
        {"request media type removed",
         postTaking(pet),
         oas("paths:\n  /pets:\n    post:\n      requestBody: {content: {application/xml: "
             "{schema: " +
             pet + "}}}\n      responses: {'201': {description: ok}}\n"),
         {"request-media-type-removed:breaking", "request-media-type-added:info"}},
    });
}

TEST(SpecDiffRules, Responses) {
    // id is required and kind is not, so dropping the required list touches id alone and yields a
    // single finding.
    const std::string pet =
        "{type: object, required: [id], properties: {id: {type: integer}, kind: {type: string, "
        "enum: [cat, dog]}}}";
    // The client reads the response, so the enum rules turn round: a new value bird may be one a
    // client can't handle and is breaking, while losing dog is info. A property that stops being
    // required is breaking because clients may count on its presence, and nullable widens what may
    // arrive, so it counts as a changed type. Losing the 200 answer is breaking, but losing the
    // 404 is a warning.
    runCases({
        {"property added",
         getAnswering(pet),
         getAnswering("{type: object, required: [id], properties: {id: {type: integer}, kind: "
                      "{type: string, enum: [cat, dog]}, tag: {type: string}}}"),
         {"response-property-added:info"}},
        {"property removed",
         getAnswering(pet),
         getAnswering("{type: object, required: [id], properties: {id: {type: integer}}}"),
         {"response-property-removed:breaking"}},
        {"property made optional",
         getAnswering(pet),
         getAnswering("{type: object, properties: {id: {type: integer}, kind: {type: string, "
                      "enum: [cat, dog]}}}"),
         {"response-property-made-optional:breaking"}},
        {"type changed",
         getAnswering(pet),
         getAnswering("{type: object, required: [id], properties: {id: {type: string}, kind: "
                      "{type: string, enum: [cat, dog]}}}"),
         {"response-type-changed:breaking"}},
        {"type made nullable is a change a client sees",
         getAnswering(pet),
         getAnswering("{type: object, required: [id], properties: {id: {type: integer, "
                      "nullable: true}, kind: {type: string, enum: [cat, dog]}}}"),
         {"response-type-changed:breaking"}},
        {"enum value added",
         getAnswering(pet),
         getAnswering("{type: object, required: [id], properties: {id: {type: integer}, kind: "
                      "{type: string, enum: [cat, dog, bird]}}}"),
         {"response-enum-value-added:breaking"}},
        {"enum value removed",
         getAnswering(pet),
         getAnswering("{type: object, required: [id], properties: {id: {type: integer}, kind: "
                      "{type: string, enum: [cat]}}}"),
         {"response-enum-value-removed:info"}},
        {"success status removed",
         oas("paths: {/a: {get: {responses: {'200': {description: ok}, '404': {description: "
             "no}}}}}\n"),
         oas("paths: {/a: {get: {responses: {'404': {description: no}}}}}\n"),
         {"response-success-status-removed:breaking"}},
        {"error status removed",
         oas("paths: {/a: {get: {responses: {'200': {description: ok}, '404': {description: "
             "no}}}}}\n"),
         oas("paths: {/a: {get: {responses: {'200': {description: ok}}}}}\n"),
         {"response-status-removed:warning"}},
        {"media type removed",
         oas("paths: {/a: {get: {responses: {'200': {description: ok, content: "
             "{application/json: {}, text/csv: {}}}}}}}\n"),
         oas("paths: {/a: {get: {responses: {'200': {description: ok, content: "
             "{application/json: {}}}}}}}\n"),
         {"response-media-type-removed:breaking"}},
    });
}

TEST(SpecDiffRules, SecurityAndServers) {
    // No security on the operation and none at the top of the document, which means calls need no
    // credentials.
    const std::string open = oas("paths: {/a: {get: {responses: {}}}}\n");
    // An operation without its own security takes the document's list, so a new top-level default
    // closes it just as a local one does. Entries in the list are alternatives and any one
    // suffices: adding oauth beside key leaves old callers working and is info under the same rule
    // name. An empty entry {} admits calls without credentials, so taking it away is reported as a
    // requirement added, and as breaking. Servers are matched by URL; one that disappears breaks
    // clients that call it.
    runCases({
        {"requirement added to an open operation",
         open,
         oas("paths: {/a: {get: {security: [{key: []}], responses: {}}}}\n"),
         {"security-requirement-added:breaking"}},
        {"requirement added through the document's default",
         open,
         oas("security: [{key: []}]\npaths: {/a: {get: {responses: {}}}}\n"),
         {"security-requirement-added:breaking"}},
        {"an alternative added beside the old one",
         oas("paths: {/a: {get: {security: [{key: []}], responses: {}}}}\n"),
         oas("paths: {/a: {get: {security: [{key: []}, {oauth: []}], responses: {}}}}\n"),
         {"security-requirement-added:info"}},
        {"optional credentials made required",
         oas("paths: {/a: {get: {security: [{}, {key: []}], responses: {}}}}\n"),
         oas("paths: {/a: {get: {security: [{key: []}], responses: {}}}}\n"),
         {"security-requirement-added:breaking"}},
        {"security lifted",
         oas("paths: {/a: {get: {security: [{key: []}], responses: {}}}}\n"),
         open,
         {"security-requirement-removed:info"}},
        {"server URL removed",
         oas("servers: [{url: 'https://a.test/v1'}, {url: 'https://b.test/v1'}]\npaths: {}\n"),
         oas("servers: [{url: 'https://a.test/v1'}]\npaths: {}\n"),
         {"server-url-removed:breaking"}},
        {"server URL added",
         oas("servers: [{url: 'https://a.test/v1'}]\npaths: {}\n"),
         oas("servers: [{url: 'https://a.test/v1'}, {url: 'https://b.test/v1'}]\npaths: {}\n"),
         {"server-url-added:info"}},
    });
}

}  // namespace
}  // namespace velto::specdiff
