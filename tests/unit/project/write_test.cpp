#include <gtest/gtest.h>

#include "project/load.hpp"
#include "project/write.hpp"

namespace velto::project {
namespace {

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
    EXPECT_EQ(*SerializeVeltoYaml(InitVeltoConfig{}), "service: \"\"\n");
    InitVeltoConfig c;
    c.Service = "null";
    c.Slug = "My Slug";
    c.Config.ApiSpecPath = "api/openapi.yaml";
    EXPECT_EQ(*SerializeVeltoYaml(c),
              "service: \"null\"\n"
              "slug: My Slug\n"
              "config:\n"
              "    apiSpecPath: api/openapi.yaml\n");
}

TEST(SerializeVeltoYaml, LinksAndMetadataNestUnderTheirDash) {
    InitVeltoConfig c;
    c.Service = "S";
    c.Links = {{"Home", "https://example.com/", ""}, {"Wiki", "https://w/", "The wiki"}};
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
    ASSERT_EQ(*SerializeVeltoYaml(c), expected);

    // What is written reads back as the same record, value shapes included.
    auto back = parseVeltoYaml(expected);
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_EQ(back->Links.size(), 2u);
    EXPECT_EQ(back->Links[1].Description, "The wiki");
    ASSERT_EQ(back->Metadata.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(back->Metadata[i].Value, c.Metadata[i].Value);
}

TEST(SerializeVeltoYaml, UnicodeAndSpecialTextsRoundTrip) {
    InitVeltoConfig c;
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

}  // namespace
}  // namespace velto::project
