/*
 * Checks the YAML that SerializeVeltoYaml writes for an InitVeltoConfig, first as exact text and
 * then by reading it back with parseVeltoYaml. The writer has to quote or escape whatever the
 * reader would otherwise take for something else, so the two must agree on every text. Fixed
 * tables pin the spelling of known hard texts, and a seeded random test mixes the same kinds of
 * characters. Texts that are not UTF-8 must give an error that names the key.
 */
#include <gtest/gtest.h>

#include <random>

#include "project/load.hpp"
#include "project/write.hpp"

namespace velto::project {
namespace {

// Only the values set here are filled in; description, tags, links and the rest stay empty, and
// empty keys do not appear in the output.
InitVeltoConfig defaults(std::string service, std::string slug) {
    InitVeltoConfig c;
    c.Service = std::move(service);
    c.Slug = std::move(slug);
    c.Config.DocsFolder = "docs";
    c.Config.ReadmePath = "README.md";
    c.Config.AssetExtensions = {".png", ".jpg", ".jpeg", ".gif", ".svg"};
    return c;
}

TEST(SerializeVeltoYaml, DocsInitForm) {
    InitVeltoConfig c = defaults("Payment Service", "payment-service");
    c.Description = "Takes payments: cards, transfers";
    // Written plainly, 123 and true would read as a number and a boolean, so those two get quotes
    // and billing does not. The description is quoted for its ": ", which would otherwise look
    // like a key.
    c.Tags = {"billing", "123", "true"};
    EXPECT_EQ(*SerializeVeltoYaml(c),
              "service: Payment Service\n"
              "slug: payment-service\n"
              "description: \"Takes payments: cards, transfers\"\n"
              "tags:\n"
              "    - billing\n"
              "    - \"123\"\n"
              "    - \"true\"\n"
              "config:\n"
              "    docsFolder: docs\n"
              "    readmePath: README.md\n"
              "    assetExtensions:\n"
              "        - .png\n"
              "        - .jpg\n"
              "        - .jpeg\n"
              "        - .gif\n"
              "        - .svg\n");
}

TEST(SerializeVeltoYaml, EmptyKeysLeftOutButServiceKept) {
    // Service is written even when empty, as a pair of quotes. With no key set under config, the
    // heading goes too.
    EXPECT_EQ(*SerializeVeltoYaml(InitVeltoConfig{}), "service: \"\"\n");
    InitVeltoConfig c;
    c.Service = "null";
    // The writer does not turn this into a slug: the capitals and the space go out as given.
    c.Slug = "My Slug";
    c.Config.ApiSpecPath = "api/openapi.yaml";
    EXPECT_EQ(*SerializeVeltoYaml(c),
              "service: \"null\"\n"
              "slug: My Slug\n"
              "config:\n"
              "    apiSpecPath: api/openapi.yaml\n");
}

TEST(SerializeVeltoYaml, OptInKeysAndTheCheckBlockReadBack) {
    InitVeltoConfig c;
    c.Service = "S";
    c.Config.SiteRoot = "documentation";
    c.Config.PageExtensions = {".mdx"};
    c.Config.UploadLinkedFiles = true;
    c.Config.Exclude = {"includes/**"};
    // MaxDelete is a text, so a count made of digits alone is quoted to stay one.
    c.Config.MaxDelete = "25";
    c.Config.OnDrift = "warn";
    c.Check.Ignore = {"*.tmp"};
    c.Check.SiteRoot = "ignore";
    // The rules are written in the order given here, not sorted by name.
    c.Check.Rules = {{"raw-html", "off"}, {"broken-anchor", "warning"}};
    EXPECT_EQ(*SerializeVeltoYaml(c),
              "service: S\n"
              "config:\n"
              "    siteRoot: documentation\n"
              "    pageExtensions:\n"
              "        - .mdx\n"
              "    uploadLinkedFiles: true\n"
              "    exclude:\n"
              "        - includes/**\n"
              "    maxDelete: \"25\"\n"
              "    onDrift: warn\n"
              "check:\n"
              "    ignore:\n"
              "        - \"*.tmp\"\n"
              "    siteRoot: ignore\n"
              "    rules:\n"
              "        raw-html: off\n"
              "        broken-anchor: warning\n");
}

TEST(SerializeVeltoYaml, LinksAndMetadataNestUnderTheirDash) {
    InitVeltoConfig c;
    c.Service = "S";
    c.Links = {{"Home", "https://example.com/", ""}, {"Wiki", "https://w/", "The wiki"}};
    // A list or mapping goes on its own lines, four columns in from "value:", while a plain text
    // stays on the same line. The limits come out with on before rps, although given the other way
    // round, because nlohmann::json sorts object keys. Empty descriptions are left out.
    c.Metadata = {{"owner", "team-a", ""},
                  {"ports", nlohmann::json::array({80, 443}), "open"},
                  {"limits", nlohmann::json{{"rps", 1.5}, {"on", true}}, ""}};
    std::string expected =
        "service: S\n"
        "links:\n"
        "    - title: Home\n"
        "      href: https://example.com/\n"
        "    - title: Wiki\n"
        "      href: https://w/\n"
        "      description: The wiki\n"
        "metadata:\n"
        "    - key: owner\n"
        "      value: team-a\n"
        "    - key: ports\n"
        "      value:\n"
        "          - 80\n"
        "          - 443\n"
        "      description: open\n"
        "    - key: limits\n"
        "      value:\n"
        "          on: true\n"
        "          rps: 1.5\n";
    // This has to stop the test on a difference, because the rest parses expected in place of the
    // written text.
    ASSERT_EQ(*SerializeVeltoYaml(c), expected);

    // What is written reads back as the same record, value shapes included.
    auto back = parseVeltoYaml(expected);
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_EQ(back->Links.size(), 2u);
    EXPECT_EQ(back->Links[1].Description, "The wiki");
    ASSERT_EQ(back->Metadata.size(), 3u);
    // JSON equality covers the type too, so a number that came back as a text would fail here.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back->Metadata[i].Value, c.Metadata[i].Value);
}

TEST(SerializeVeltoYaml, UnicodeAndSpecialTextsRoundTrip) {
    InitVeltoConfig c;
    // Each text has a meaning of its own when left plain: a list item, a comment, null, a
    // hexadecimal number, a boolean, a mapping and so on. Trimmed blanks and folded line breaks
    // would show here as well.
    for (const char* text : {"Café Menu", "- dash", "#hash", "it's", " lead", "a\nb", "~", "0x1F",
                             "1e3", "yes", "key: value", "[x]", "@at"}) {
        c.Service = text;
        auto yaml = SerializeVeltoYaml(c);
        ASSERT_TRUE(yaml) << text;
        auto back = parseVeltoYaml(*yaml);
        ASSERT_TRUE(back) << *yaml;
        EXPECT_EQ(back->Service, text) << *yaml;
    }
}

// Put one text in every kind of place docs init can write a text to.
InitVeltoConfig everywhere(const std::string& text) {
    InitVeltoConfig c;
    c.Service = text;
    c.Slug = text;
    c.Description = text;
    // The second tag checks that the list goes on properly after the text, for instance when that
    // text ends in a line break.
    c.Tags = {text, "x"};
    c.Links = {{text, text, text}};
    c.Metadata = {{text, text, text}};
    c.Config.DocsFolder = text;
    c.Config.ReadmePath = text;
    c.Config.AssetExtensions = {text};
    c.Config.ApiSpecPath = text;
    return c;
}

// Whether the file read back holds `text` in every place it was put.
void expectReadBack(const std::string& text, const std::string& yaml) {
    // A failed ASSERT leaves only this helper, so the caller's loop still goes on to its next
    // text.
    auto back = parseVeltoYaml(yaml);
    ASSERT_TRUE(back) << back.error().text() << "\n" << yaml;
    EXPECT_EQ(back->Service, text) << yaml;
    EXPECT_EQ(back->Slug, text);
    EXPECT_EQ(back->Description, text);
    EXPECT_EQ(back->Tags, (std::vector<std::string>{text, "x"}));
    ASSERT_EQ(back->Links.size(), 1u);
    EXPECT_EQ(back->Links[0].Title, text);
    EXPECT_EQ(back->Links[0].Description, text);
    ASSERT_EQ(back->Metadata.size(), 1u);
    EXPECT_EQ(back->Metadata[0].Key, text);
    // The value must still be a text: 0x1F may not come back as 31, true as a boolean, or the
    // empty text as null.
    EXPECT_EQ(back->Metadata[0].Value, nlohmann::json(text));
    EXPECT_EQ(back->Config.DocsFolder, text);
    // For the empty text this is a list of one empty item, which must not shrink to an empty list.
    EXPECT_EQ(back->Config.AssetExtensions, std::vector<std::string>{text});
}

// What is written reads back byte for byte, and how the risky texts are
// spelled: a reader folds a raw line break, trims blanks, ends a text at
// " #" and refuses control characters, so all of those are escaped.
TEST(SerializeVeltoYaml, EveryTextReadsBackTheSame) {
    // Each pair holds the text and its spelling in the file. Quotes inside a text, as in say "hi",
    // need no escape unless the text begins with one. The text with a NUL is given its length, 8,
    // because a plain C string would end at the NUL. Accents, emoji and no-break spaces stay as
    // they are, while U+0085, U+2028 and U+2029 are escaped as line breaks.
    const std::pair<std::string, std::string> cases[] = {
        {"Svc\r", "\"Svc\\r\""},
        {"a\r\nb", "\"a\\r\\nb\""},
        {"a\nb", "\"a\\nb\""},
        {"tab\there", "\"tab\\there\""},
        {"ctl\x01\x7f\x1b\x08", "\"ctl\\x01\\x7F\\e\\b\""},
        {std::string("nul\0byte", 8), "\"nul\\0byte\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
        {"", "\"\""},
        {"key: value", "\"key: value\""},
        {"ends with:", "\"ends with:\""},
        {"a #comment", "\"a #comment\""},
        {"#hash", "\"#hash\""},
        {"a#b", "a#b"},
        {"say \"hi\"", "say \"hi\""},
        {"\"quoted\"", "\"\\\"quoted\\\"\""},
        {"it's", "it's"},
        {"back\\slash", "back\\slash"},
        {"- item", "\"- item\""},
        {"---", "\"---\""},
        {"Café ✅ 日本", "Café ✅ 日本"},
        {"nel\u0085 ls\u2028 ps\u2029", "\"nel\\u0085 ls\\u2028 ps\\u2029\""},
        {"\uFEFFbom", "\"\\uFEFFbom\""},
        {"\u00A0nbsp\u00A0", "\u00A0nbsp\u00A0"},
        {"c1\u0080\u009F", "\"c1\\u0080\\u009F\""},
        {"nonchar\uFFFE", "\"nonchar\\uFFFE\""},
        {"0x1F", "\"0x1F\""},
        {"~", "\"~\""},
        {"true", "\"true\""},
    };
    for (const auto& [text, spelled] : cases) {
        InitVeltoConfig c;
        c.Service = text;
        auto yaml = SerializeVeltoYaml(c);
        ASSERT_TRUE(yaml) << yaml.error().text();
        // Service is the only key set, so the whole output is this one line and the spelling can
        // be compared exactly.
        EXPECT_EQ(*yaml, "service: " + spelled + "\n");
        auto all = SerializeVeltoYaml(everywhere(text));
        ASSERT_TRUE(all) << all.error().text();
        expectReadBack(text, *all);
    }
}

// YAML holds Unicode text only, so a byte that is not UTF-8 cannot be
// written at all; writing U+FFFD in its place would change the text.
TEST(SerializeVeltoYaml, RefusesTextsThatAreNotUtf8) {
    // A control character alone would be escaped, but one bad byte anywhere makes the whole text
    // unwritable, as the second case shows.
    const std::pair<const char*, std::string> cases[] = {
        {"service", "Caf\xe9"},
        {"service", "ctl\x01 and \xff"},
        {"service", "\xc3"},              // cut short
        {"service", "\xc1\x81"},          // overlong "A"
        {"service", "\xed\xa0\x80"},      // a surrogate
        {"service", "\xf4\x90\x80\x80"},  // past U+10FFFF
    };
    for (const auto& [key, text] : cases) {
        InitVeltoConfig c;
        c.Service = text;
        auto yaml = SerializeVeltoYaml(c);
        ASSERT_FALSE(yaml);
        EXPECT_EQ(yaml.error().text(), std::string(key) + " is not valid UTF-8");
    }
    InitVeltoConfig c;
    c.Service = "ok";
    // The first extension is valid and the second is not. The error names the key of the list, not
    // the item.
    c.Config.AssetExtensions = {".png", ".\xff"};
    auto yaml = SerializeVeltoYaml(c);
    ASSERT_FALSE(yaml);
    EXPECT_EQ(yaml.error().text(), "assetExtensions is not valid UTF-8");
}

// Short texts drawn from the characters that have tripped writers: every
// one is either written so that it reads back the same, or refused because
// it is not UTF-8.
TEST(SerializeVeltoYaml, RandomTrickyTextsReadBackTheSame) {
    const std::vector<std::string> pieces = {
        " ",      "\t",     "\r",     "\n", std::string(1, '\0'),
        "\x01",   "\x7f",   ":",      "#",  "-",
        "?",      "'",      "\"",     "\\", "[",
        "{",      ",",      "&",      "*",  "!",
        "|",      ">",      "%",      "@",  "`",
        "a",      "1",      ".",      "~",  "é",
        "\u0085", "\u2028", "\uFEFF", "✅",  "\xe9",
        "\xc3"};
    // The fixed seed gives the same texts in each run, so a failure can be repeated. The standard
    // fixes the output of mt19937 but not that of its distributions, which is why the numbers are
    // reduced with % instead.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        bool utf8 = true;  // the two stray bytes never join a neighbour into a character
        // A text has 0 to 6 pieces, so the empty text is drawn too.
        for (int n = static_cast<int>(random() % 7); n > 0; --n) {
            const std::string& piece = pieces[random() % pieces.size()];
            // This compares whole pieces, so the valid "é" does not count as a stray byte. No
            // piece begins with a continuation byte, so what follows a stray one cannot complete
            // it.
            utf8 = utf8 && piece != "\xe9" && piece != "\xc3";
            text += piece;
        }
        InitVeltoConfig c;
        c.Service = text;
        // The same text is tried as the value of a key and as a list item, since both places have
        // to keep it unchanged.
        c.Tags = {text};
        auto yaml = SerializeVeltoYaml(c);
        // Nothing was written for a refused text, so there is nothing to read back and the round
        // ends here.
        if (!utf8) {
            EXPECT_FALSE(yaml) << text;
            continue;
        }
        ASSERT_TRUE(yaml) << yaml.error().text();
        auto back = parseVeltoYaml(*yaml);
        ASSERT_TRUE(back) << back.error().text() << "\n" << *yaml;
        EXPECT_EQ(back->Service, text) << *yaml;
        EXPECT_EQ(back->Tags, std::vector<std::string>{text}) << *yaml;
    }
}

}  // namespace
}  // namespace velto::project
