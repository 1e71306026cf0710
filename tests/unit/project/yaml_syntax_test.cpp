// The reader refuses malformed YAML that yaml-cpp alone would guess its way
// through, and still takes every well-formed way of writing velto.yaml.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "project/load.hpp"
#include "project/write.hpp"
#include "project/yaml_syntax.hpp"
#include "util/interrupt.hpp"
#include "util/scope_exit.hpp"

namespace velto::project {
namespace {

// One refused input: a label for the failure output, the YAML itself and the full error text that
// parseVeltoYaml must give for it.
struct Malformed {
    const char* what;
    std::string text;
    // Compared whole, so the wording counts as much as the place. Lines and columns start at 1: in
    // "service: Pay\x01ments" twelve characters come before the control character, which gives
    // column 13.
    const char* error;
};

// Each of these yaml-cpp reads without complaint, as some record.
const Malformed kMalformed[] = {
    {"double quote never closed", "service: \"Payments\nslug: payments\n",
     "line 3, column 1: found unexpected end of stream (while scanning a quoted scalar at line "
     "1, column 10)"},
    {"single quote never closed", "service: 'Payments\nslug: payments\n",
     "line 3, column 1: found unexpected end of stream (while scanning a quoted scalar at line "
     "1, column 10)"},
    {"escaped quote, then never closed", "service: 'it''s\n",
     "line 2, column 1: found unexpected end of stream (while scanning a quoted scalar at line "
     "1, column 10)"},
    {"list item, then a key at the same level", "- service: s\nslug: s\n",
     "line 2, column 1: did not find expected '-' indicator (while parsing a block collection "
     "at line 1, column 1)"},
    {"directive without a document start", "%YAML 1.1\nservice: s\n",
     "line 2, column 1: did not find expected <document start>"},
    {"empty entry in a flow list", "service: s\ntags: [a, , b]\n",
     "line 2, column 11: did not find expected node content"},
    {"control character", "service: Pay\x01ments\n",
     "line 1, column 13: control characters are not allowed (#x1)"},
    {"NUL byte", std::string("service: s\nslug: a\0b\n", 20),
     "line 2, column 8: control characters are not allowed (#x0)"},
    {"byte that is not UTF-8", "service: s\nslug: caf\xe9\n",
     "line 2, column 10: incomplete UTF-8 octet sequence"},
    {"byte that cannot start a character", "service: s\nslug: \xff\n",
     "line 2, column 7: invalid leading UTF-8 octet (#xFF)"},
    {"key given twice", "service: s\nslug: a\nconfig:\n  docsFolder: d\nslug: b\n",
     "line 5, column 1: key \"slug\" appears twice in the same mapping"},
    {"key given twice, quoted once", "config: {docsFolder: a, \"docsFolder\": b}\n",
     "line 1, column 25: key \"docsFolder\" appears twice in the same mapping"},
    {"second document", "service: s\nslug: a\n---\nservice: t\n",
     "line 3, column 1: a second document starts here; only one is allowed"},
    {"tab before a key", "service: s\n\tslug: a\n",
     "line 2, column 1: a tab cannot indent YAML; use spaces"},
};

TEST(ParseVeltoYaml, RefusesMalformedYamlWithItsPosition) {
    for (const Malformed& c : kMalformed) {
        auto parsed = parseVeltoYaml(c.text);
        // A text that is wrongly accepted ends the test here, since there would be no error to
        // read on the next line.
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_EQ(parsed.error().text(), c.error) << c.what;
    }
}

// Every way of writing a valid file yields the same service and slug.
const std::pair<const char*, std::string> kWellFormed[] = {
    {"block style", "service: Pay\nslug: pay\ntags:\n  - a\n  - b\n"},
    {"flow style", "{service: Pay, slug: pay, tags: [a, b], config: {docsFolder: d}}\n"},
    {"comments everywhere",
     "# project file\nservice: Pay # the name\n\n# slug next\nslug: pay  #x\ntags: [a, #c\n b]\n"},
    {"anchors and aliases",
     "service: &name Pay\nslug: pay\ntags: [*name]\nmetadata:\n  - {key: k, value: &v [1, 2]}\n"
     "  - {key: l, value: *v}\n"},
    {"quoted keys and texts", "'service': \"Pay\"\n\"slug\": 'pay'\n"},
    {"document markers and a directive", "%YAML 1.1\n---\nservice: Pay\nslug: pay\n...\n"},
    {"explicit keys", "? service\n: Pay\n? slug\n: pay\n"},
    {"block scalars", "service: >-\n  Pay\nslug: |-\n  pay\ndescription: |\n  Line one\n\n  two\n"},
    {"multi-line plain and quoted texts",
     "service: Pay\nslug: pay\ndescription: one\n  two\nrepository: \"a\n  b\"\n"},
    {"CR LF line ends", "service: Pay\r\nslug: pay\r\ntags:\r\n  - a\r\n"},
    {"byte order mark, no final line end", "\xEF\xBB\xBFservice: Pay\nslug: pay"},
    {"tags on values", "service: !!str Pay\nslug: !!str pay\n"},
    {"same key in different mappings",
     "service: Pay\nslug: pay\nlinks:\n  - {title: a, href: b}\n  - {title: a, href: b}\n"},
    {"tab inside a text and after a value", "service: Pay\nslug: pay\t\ndescription: a\tb\n"},
    {"unicode", "service: Pay\nslug: pay\ndescription: Café ✅ 日本\n"},
};

TEST(ParseVeltoYaml, AcceptsEveryWellFormedStyle) {
    // Only the service and slug are compared; tags, metadata and the other keys are there to be
    // parsed without an error. The block scalars use the "-" sign, which strips the final line
    // end, because otherwise the values would be "Pay" and "pay" with a line end after them.
    for (const auto& [what, text] : kWellFormed) {
        auto parsed = parseVeltoYaml(text);
        // The streamed message is evaluated only when the assertion fails, so error() is not asked
        // of a successful parse.
        ASSERT_TRUE(parsed) << what << ": " << parsed.error().text();
        EXPECT_EQ(parsed->Service, "Pay") << what;
        EXPECT_EQ(parsed->Slug, "pay") << what;
    }
}

TEST(ParseVeltoYaml, AcceptsTheExampleProjectAndWhatDocsInitWrites) {
    // VELTO_EXAMPLES_DIR has to be defined as a string literal, because it is joined to the file
    // name at compile time. Binary mode hands the bytes to the reader without any change of line
    // ends.
    std::ifstream example(VELTO_EXAMPLES_DIR "/velto.yaml", std::ios::binary);
    // Stops here if the file cannot be opened; otherwise an empty text would be parsed and the
    // failure would point at the wrong cause.
    ASSERT_TRUE(example);
    std::stringstream text;
    text << example.rdbuf();
    auto parsed = parseVeltoYaml(text.str());
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(parsed->Slug, "example-payments");
    // The size is asserted first because the next line indexes the second entry.
    ASSERT_EQ(parsed->Metadata.size(), 2u);
    // The value must arrive as the JSON number 1; the string "1" would not compare equal.
    EXPECT_EQ(parsed->Metadata[1].Value, nlohmann::json(1));

    // The second half is a round trip: what SerializeVeltoYaml writes must pass the same strict
    // reader. The texts with a leading dot and with a blank show that the writer's way of writing
    // them is accepted.
    InitVeltoConfig init;
    init.Service = "Payment Service";
    init.Slug = "payment-service";
    init.Tags = {"a", "b"};
    init.Config.DocsFolder = "docs";
    init.Config.ReadmePath = "README.md";
    init.Config.AssetExtensions = {".png", ".jpg", ".jpeg", ".gif", ".svg"};
    auto written = SerializeVeltoYaml(init);
    ASSERT_TRUE(written) << written.error().text();
    auto back = parseVeltoYaml(*written);
    ASSERT_TRUE(back) << back.error().text();
    // Counts the extensions that came back, five written and five read; their spelling is not
    // compared.
    EXPECT_EQ(back->Config.AssetExtensions.size(), 5u);
}

// Joins `times` copies of a piece, and gives an empty string for zero. The tests build deep
// nesting and long lists with it.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// `levels` mappings, each one line and one blank deeper than the last.
std::string blockMappings(std::size_t levels) {
    std::string out;
    for (std::size_t i = 0; i < levels; ++i) out += std::string(i, ' ') + "k:\n";
    return out;
}

// libyaml alone takes any nesting, at a cost that grows with its square for
// brackets; the check stops one level past the limit, wherever it is.
TEST(CheckYamlSyntax, RefusesNestingPastTheLimitWithItsPlace) {
    // The inputs follow the constant, but the expected messages spell out 256 and the columns that
    // result from it. A change of the limit means working those out again.
    const std::size_t n = kMaxYamlNesting;
    // The columns follow from the width of each piece. "- " is two wide, so dash 257 is at 2 * 256
    // + 1 = 513. In the flow mapping case the outer "a:" is already one level, so brace 256 is the
    // one too many, at 3 + 255 * 4 + 1 = 1024.
    const struct {
        const char* what;
        std::string text;
        const char* error;  // empty: accepted
    } cases[] = {
        {"block mappings at the limit", blockMappings(n), ""},
        {"block mappings past it", blockMappings(n + 1),
         "line 257, column 257: more than 256 levels of nesting"},
        {"block lists at the limit", repeat("- ", n) + "x\n", ""},
        {"block lists past it", repeat("- ", n + 1) + "x\n",
         "line 1, column 513: more than 256 levels of nesting"},
        {"flow lists at the limit", repeat("[", n) + repeat("]", n), ""},
        {"flow lists past it, however deep they go", repeat("[", 100 * n) + repeat("]", 100 * n),
         "line 1, column 257: more than 256 levels of nesting"},
        {"flow mappings past it", "a: " + repeat("{a: ", n) + "b" + repeat("}", n) + "\n",
         "line 1, column 1024: more than 256 levels of nesting"},
    };
    for (const auto& c : cases) {
        Status checked = CheckYamlSyntax(c.text);
        // An accepted text is turned into an empty string, so one comparison serves both outcomes,
        // and a refusal where none was expected shows its message.
        EXPECT_EQ(checked ? "" : checked.error().text(), c.error) << c.what;
    }
    // velto.yaml is held to the same limit before yaml-cpp reads it.
    auto parsed = parseVeltoYaml("service: s\nslug: s\ntags: " + repeat("[", n + 1) +
                                 repeat("]", n + 1) + "\n");
    ASSERT_FALSE(parsed);
    // The mapping that holds the keys is level 1, so bracket 256 is level 257. "tags: " takes six
    // columns, which puts that bracket at 6 + 256 = 262.
    EXPECT_EQ(parsed.error().text(), "line 3, column 262: more than 256 levels of nesting");
}

TEST(CheckYamlSyntax, StopsWhenInterrupted) {
    // The interrupt request is state shared by the whole process. It is cleared on every way out,
    // including the early return of a failed ASSERT, or later tests in the same run would find
    // themselves interrupted.
    util::ScopeExit clear([] { util::ClearInterrupt(); });
    // Requested before the check starts, so the outcome does not depend on timing.
    util::RequestInterrupt(SIGINT);
    // Large enough that libyaml reads it in many pieces.
    Status checked = CheckYamlSyntax("tags:\n" + repeat("  - a\n", 100000));
    // The list is well-formed and only two levels deep, so the interrupt is the one reason for a
    // refusal.
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "interrupted");
}

}  // namespace
}  // namespace velto::project
