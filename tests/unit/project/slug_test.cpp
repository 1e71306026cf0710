/*
 * Checks how a title becomes a slug: ASCII letters are lowered, digits kept, spaces turned into
 * hyphens, other characters dropped and outer hyphens trimmed.
 */
#include <gtest/gtest.h>

#include "project/init.hpp"

namespace velto::project {
namespace {

TEST(SanitizeForSlug, Table) {
    struct Case {
        const char* input;
        const char* slug;
    };
    // Each pair of hyphens shrinks to one in a single pass, so three or four leave two and five
    // leave three. "A - B" passes through a---b and ends as a--b.
    const Case cases[] = {
        {"My Docs", "my-docs"},
        {"My  Docs", "my-docs"},
        {"A - B", "a--b"},
        {"Café Menu", "caf-menu"},
        {"hello_world.v2", "helloworldv2"},
        {"-Lead-", "lead"},
        {"a---b", "a--b"},
        {"a----b", "a--b"},
        {"a-----b", "a---b"},
        {"tab\there", "tabhere"},
        {"Ünïcödé ١٢٣", "ncd"},
        {"\xC4\xB0stanbul \xE2\x84\xAA", "istanbul-k"},  // U+0130, Kelvin sign
        {"\xC1\x81 bad \xFF", "bad"},                    // overlong 'A', stray byte
        {"Платёж", ""},
        {"---", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SanitizeForSlug(c.input), c.slug) << c.input;
}

}  // namespace
}  // namespace velto::project
