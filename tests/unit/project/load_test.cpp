/*
 * Checks how velto.yaml becomes a VeltoConfig, through loadVeltoYaml, which takes a folder, and
 * through parseVeltoYaml, which takes the text alone. Loading puts "could not parse velto.yaml" in
 * front of a parser error, and also refuses missing required keys and paths that are absolute or
 * contain "..". Failing cases compare whole error texts. Passing ones read the fields directly or
 * through DocsFolder, ReadmePath, AssetExtensions and ApiSpecPath, which supply a value when the
 * file gives none.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "project/load.hpp"
#include "project/settings.hpp"
#include "support/temp_dir.hpp"

namespace velto::project {
namespace {

using test::TempDir;

// Run loadVeltoYaml on a fresh folder holding the given velto.yaml.
Result<VeltoConfig> loadFrom(const std::optional<std::string>& content) {
    TempDir dir;
    // No content leaves the folder without a velto.yaml, while an empty string writes an empty
    // one. The two fail differently: the first as not found, the second because service is
    // required.
    if (content) dir.write("velto.yaml", *content);
    // The result is built before dir is destroyed, so the folder's owner is still alive while the
    // file is read.
    return loadVeltoYaml(dir.path());
}

// A file must be found, then parse, then have a service, then a slug, and the first failure is the
// one reported. An empty service with no slug therefore complains of service. The path cases carry
// both keys so that a missing one is not what stops them.
TEST(LoadVeltoYaml, FailuresInStepOrder) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        const char* error;
    };
    const Case cases[] = {
        {"no file", std::nullopt, "velto.yaml not found in current directory"},
        {"not yaml", "service: [a\n",
         "could not parse velto.yaml: line 2, column 1: did not find expected ',' or ']' (while "
         "parsing a flow sequence at line 1, column 10)"},
        {"tab indentation", "service: a\nconfig:\n\tdocsFolder: d\n",
         "could not parse velto.yaml: line 3, column 1: a tab cannot indent YAML; use spaces"},
        {"list as text", "service: s\nslug:\n  - a\n",
         "could not parse velto.yaml: line 3, column 3: slug must be a text, not a list"},
        {"mapping as text", "service: {a: b}\n",
         "could not parse velto.yaml: line 1, column 10: service must be a text, not a mapping"},
        {"scalar as list", "service: s\ntags: a\n",
         "could not parse velto.yaml: line 2, column 7: tags must be a list of texts, not a "
         "scalar"},
        {"not a mapping", "- a\n- b\n",
         "could not parse velto.yaml: line 1, column 1: the file must be a mapping of keys, not "
         "a list"},
        {"empty file", "", "Invalid configuration: service is required"},
        {"comments only", "# nothing yet\n", "Invalid configuration: service is required"},
        {"empty service before slug", "service: \"\"\n",
         "Invalid configuration: service is required"},
        {"null service", "service: ~\nslug: s\n", "Invalid configuration: service is required"},
        {"no slug", "service: s\n", "Invalid configuration: slug is required"},
        {"docsPath climbs", "service: s\nslug: s\ndocsPath: ../shared\n",
         "security error: docsPath cannot access parent directories"},
        {"docsPath absolute", "service: s\nslug: s\ndocsPath: /srv/docs\n",
         "security error: docsPath cannot access parent directories"},
        {"docsPath with dots", "service: s\nslug: s\ndocsPath: my..docs\n",
         "security error: docsPath cannot access parent directories"},
        {"docsFolder climbs", "service: s\nslug: s\nconfig:\n  docsFolder: a/../../b\n",
         "security error: docsFolder cannot access parent directories"},
        {"readmePath absolute", "service: s\nslug: s\nconfig:\n  readmePath: /etc/passwd\n",
         "security error: readmePath cannot access parent directories"},
        {"apiSpecPath a device", "service: s\nslug: s\nconfig:\n  apiSpecPath: /dev/zero\n",
         "security error: apiSpecPath cannot access parent directories"},
        {"apiSpecPath climbs", "service: s\nslug: s\nconfig:\n  apiSpecPath: ../api.yaml\n",
         "security error: apiSpecPath cannot access parent directories"},
        {"alias cycle in metadata",
         "service: s\nslug: s\nmetadata:\n  - key: k\n    value: &a [*a]\n",
         "could not parse velto.yaml: metadata value is nested too deeply"},
        {"list as mapping key", "service: s\nslug: s\nmetadata:\n  - key: k\n    value: {[a]: 1}\n",
         "could not parse velto.yaml: line 5, column 13: a mapping key must be a scalar"},
    };
    for (const auto& c : cases) {
        auto result = loadFrom(c.file);
        // A case that loads has no error to compare, so the test must stop here.
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().text(), c.error) << c.what;
    }
}

// Each value alone is modest, but aliases repeat one list across the file:
// the budget is counted once for the whole file, not afresh per value, so
// a few hundred bytes cannot make the reader visit millions of nodes.
TEST(ParseVeltoYaml, AliasesDrawOnOneBudgetForTheWholeFile) {
    // Each level names the one below ten times: *d stands for 11,111 nodes.
    std::string text =
        "service: s\nslug: s\n"
        "a: &a [1, 1, 1, 1, 1, 1, 1, 1, 1, 1]\n"
        "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
        "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
        "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
        "metadata:\n";
    // One more entry costs a single short line but 11,111 nodes. The list a is itself plus ten
    // numbers, 11 nodes; b is 1 + 10 * 11 = 111, c is 1,111 and d is 11,111.
    auto entries = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "  - {key: k" + std::to_string(i) + ", value: *d}\n";
        return out;
    };
    const std::string refused =
        "the file expands to more than 100000 values; an alias counts again each time it is "
        "used";

    // Eight uses of *d come to 88,888 nodes, which leaves room under the limit of 100,000 for the
    // rest of the file.
    auto eight = parseVeltoYaml(text + entries(8));
    ASSERT_TRUE(eight) << eight.error().text();
    // Only the ten direct members of the outermost list count towards size(), not the nodes nested
    // below them.
    EXPECT_EQ(eight->Metadata[7].Value.size(), 10u);

    // Ten uses come to 111,110 nodes. No single value is over the limit, so only a count carried
    // on from entry to entry can refuse this file.
    auto ten = parseVeltoYaml(text + entries(10));
    ASSERT_FALSE(ten);
    EXPECT_EQ(ten.error().text(), refused);

    // The classic: nine levels of ten stand for a billion values.
    std::string laughs = "service: s\nslug: s\nl0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    // Levels 1 to 8 are added on top of l0, each one line long but ten times the size of the level
    // before. The first name is written together with the opening bracket, so k starts at 1 and
    // adds the other nine.
    for (int level = 1; level < 9; ++level) {
        std::string below = "*l" + std::to_string(level - 1);
        laughs += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [" + below;
        for (int k = 1; k < 10; ++k) laughs += ", " + below;
        laughs += "]\n";
    }
    // The count has to stop the reader during the expansion: building the value of l8 first would
    // mean creating a billion texts before anything could be refused.
    auto bomb = parseVeltoYaml(laughs + "metadata: [{key: k, value: *l8}]\n");
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().text(), refused);
}

TEST(LoadVeltoYaml, UserErrorsKeepTheirSuggestions) {
    auto missing = loadFrom(std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isUserError());
    auto noService = loadFrom("slug: s\n");
    ASSERT_FALSE(noService);
    EXPECT_EQ(noService.error().suggestion(), "Update the service in velto.yaml");
    // A refused path is an ordinary error and not a user error, so code that asks isUserError()
    // takes the other branch for it.
    auto climbing = loadFrom("service: s\nslug: s\ndocsPath: ..\n");
    ASSERT_FALSE(climbing);
    EXPECT_FALSE(climbing.error().isUserError());
}

TEST(LoadVeltoYaml, DirectoryAndOversizedFilesFailToRead) {
    TempDir dir;
    // Something named velto.yaml does exist here, so the failure is one of reading, with its own
    // text, and not the "not found" message.
    dir.mkdir("velto.yaml");
    {
        auto result = loadVeltoYaml(dir.path());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "could not read velto.yaml: read " +
                                             (dir.path() / "velto.yaml").string() +
                                             ": is a directory");
    }
    TempDir big;
    std::string content = "service: s\nslug: s\ndescription: ";
    // The padding alone has the full permitted size, and the 32 characters before it carry the
    // file over the limit. The case follows the constant if that changes, but the 16 MiB in the
    // expected message is spelled out and must be changed by hand.
    content.append(kMaxVeltoYamlSize, 'x');
    big.write("velto.yaml", content);
    auto result = loadVeltoYaml(big.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(),
              "could not read velto.yaml: " + (big.path() / "velto.yaml").string() +
                  " is larger than 16 MiB");
}

TEST(LoadVeltoYaml, MinimalFileResolvesToDefaults) {
    // The reader does not report a key it has no use for: owner is passed over and the file still
    // loads.
    auto config = loadFrom("service: Payments\nslug: payments\nowner: ignored\n");
    ASSERT_TRUE(config) << config.error().text();
    // The default stands in the record itself, and DocsFolder falls back to DocsPath when
    // config.docsFolder is absent.
    EXPECT_EQ(config->DocsPath, "./docs");
    EXPECT_EQ(DocsFolder(*config), "./docs");
    EXPECT_EQ(ReadmePath(*config), "README.md");
    EXPECT_EQ(AssetExtensions(*config),
              (std::vector<std::string>{".png", ".jpg", ".jpeg", ".gif", ".svg"}));
    // Unlike the others, the API spec has no default path; the empty text means that none is
    // configured.
    EXPECT_EQ(ApiSpecPath(*config), "");
}

TEST(LoadVeltoYaml, ReadsEveryKey) {
    auto config = loadFrom(R"(service: Payments
slug: payments
description: Card payments
repository: https://git.example.com/pay
tags: [billing, 42]
docsPath: guides
links:
  - title: Home
    href: https://example.com
    description: Landing page
metadata:
  - key: port
    value: 8080
  - key: ratio
    value: 0.5
  - key: quoted
    value: "8080"
  - key: flags
    value: [true, null, x]
  - key: nested
    value: {a: {b: 1}, 7: seven}
    description: a mapping
  - key: missing
config:
  docsFolder: manual
  readmePath: docs/INTRO.md
  assetExtensions: [.webp]
  apiSpecPath: api.yaml
)");
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_EQ(config->Repository, "https://git.example.com/pay");
    // Tags are texts, so the plain 42 is taken as it is written. Metadata values, checked below,
    // keep their YAML type instead.
    EXPECT_EQ(config->Tags, (std::vector<std::string>{"billing", "42"}));
    // Both keys are set, to different folders: config.docsFolder wins, while DocsPath still holds
    // what the file said.
    EXPECT_EQ(DocsFolder(*config), "manual");
    EXPECT_EQ(config->DocsPath, "guides");
    EXPECT_EQ(ReadmePath(*config), "docs/INTRO.md");
    EXPECT_EQ(AssetExtensions(*config), (std::vector<std::string>{".webp"}));
    EXPECT_EQ(ApiSpecPath(*config), "api.yaml");
    ASSERT_EQ(config->Links.size(), 1u);
    EXPECT_EQ(config->Links[0].Description, "Landing page");

    using nlohmann::json;
    ASSERT_EQ(config->Metadata.size(), 6u);
    EXPECT_EQ(config->Metadata[0].Value, json(8080));
    // JSON equality in nlohmann holds between 8080 and 8080.0 as well, so the kind of number needs
    // a check of its own.
    EXPECT_TRUE(config->Metadata[0].Value.is_number_integer());
    EXPECT_TRUE(config->Metadata[1].Value.is_number_float());
    // The quotes make the same digits a text, not a number.
    EXPECT_EQ(config->Metadata[2].Value, json("8080"));
    EXPECT_EQ(config->Metadata[3].Value, json::parse(R"([true, null, "x"])"));
    // JSON object keys are texts, so the YAML key 7 comes back as "7".
    EXPECT_EQ(config->Metadata[4].Value, json::parse(R"({"a": {"b": 1}, "7": "seven"})"));
    EXPECT_EQ(config->Metadata[4].Description, "a mapping");
    // An entry without a value is kept and holds null; it is not dropped from the list.
    EXPECT_TRUE(config->Metadata[5].Value.is_null());
}

TEST(LoadVeltoYaml, ReadsTheOptInKeys) {
    auto config = loadFrom(R"(service: Payments
slug: payments
config:
  siteRoot: documentation
  pageExtensions: [.mdx, .markdown]
  uploadLinkedFiles: true
  exclude: ["includes/**", "*.tmp"]
  maxDelete: 10%
  onDrift: fail
check:
  ignore: ["drafts/**"]
  siteRoot: ignore
  rules:
    broken-anchor: warning
    raw-html: off
)");
    ASSERT_TRUE(config) << config.error().text();
    const ServiceConfig& c = config->Config;
    EXPECT_EQ(c.SiteRoot, "documentation");
    EXPECT_EQ(c.PageExtensions, (std::vector<std::string>{".mdx", ".markdown"}));
    EXPECT_TRUE(c.UploadLinkedFiles);
    EXPECT_EQ(c.Exclude, (std::vector<std::string>{"includes/**", "*.tmp"}));
    // The share stays a text with its percent sign, which is what tells 10% from a count of 10.
    EXPECT_EQ(c.MaxDelete, "10%");
    EXPECT_EQ(c.OnDrift, "fail");
    EXPECT_EQ(config->Check.Ignore, (std::vector<std::string>{"drafts/**"}));
    EXPECT_EQ(config->Check.SiteRoot, "ignore");
    // The rules form a list in file order, and this comparison depends on that order. The plain
    // off must arrive as the text "off", although YAML 1.1 counts it among the booleans.
    EXPECT_EQ(config->Check.Rules,
              (std::vector<CheckRule>{{"broken-anchor", "warning"}, {"raw-html", "off"}}));
}

// A value outside what a key takes is refused where it stands, rather than
// read as the default: a misspelt "documentaion" would otherwise publish a
// tree with every site-root link broken.
TEST(ParseVeltoYaml, RefusesValuesTheOptInKeysDoNotTake) {
    // The snippets have neither service nor slug: parseVeltoYaml does not ask for them, and its
    // messages begin at the line, without the file name that loading adds.
    struct Case {
        const char* yaml;
        const char* error;
    };
    // The messages give the key with its parents and point at the value. For config.siteRoot, two
    // spaces, the nine characters of "siteRoot:" and one more space put the value at column 13.
    const Case cases[] = {
        {"config:\n  siteRoot: docs\n",
         "line 2, column 13: config.siteRoot must be project or documentation, not \"docs\""},
        {"config:\n  onDrift: stop\n",
         "line 2, column 12: config.onDrift must be warn or fail, not \"stop\""},
        {"config:\n  uploadLinkedFiles: yes\n",
         "line 2, column 22: config.uploadLinkedFiles must be true or false, not \"yes\""},
        {"config:\n  maxDelete: 150%\n",
         "line 2, column 14: config.maxDelete must be a count such as 50 or a share such as "
         "10%, not \"150%\""},
        {"config:\n  maxDelete: -3\n",
         "line 2, column 14: config.maxDelete must be a count such as 50 or a share such as "
         "10%, not \"-3\""},
        {"check:\n  siteRoot: project\n",
         "line 2, column 13: check.siteRoot must be ignore, not \"project\""},
        {"check:\n  rules:\n    broken-link: fatal\n",
         "line 3, column 18: check.rules.broken-link must be error, warning or off, not "
         "\"fatal\""},
        {"check:\n  rules: [a]\n", "line 2, column 10: check.rules must be a mapping, not a list"},
        {"check: [a]\n", "line 1, column 8: check must be a mapping, not a list"},
    };
    for (const Case& c : cases) {
        auto parsed = parseVeltoYaml(c.yaml);
        ASSERT_FALSE(parsed) << c.yaml;
        EXPECT_EQ(parsed.error().text(), c.error) << c.yaml;
    }
    // A share of 100% is still valid, unlike the 150% above, and so is an explicit false.
    EXPECT_TRUE(parseVeltoYaml("config:\n  maxDelete: 100%\n  uploadLinkedFiles: false\n"));
}

}  // namespace
}  // namespace velto::project
