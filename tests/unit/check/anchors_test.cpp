/*
 * Checks how heading text turns into an anchor, and how a set of anchors handles repeats and
 * mistyped names. Pages pass through scanMarkdown first, so a case covers both the plain text
 * taken from the heading and the anchor made of it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/markdown.hpp"
#include "markdown/anchors.hpp"

namespace velto::check {
namespace {

// The anchors a page's headings give, in order.
std::vector<std::string> anchorsOf(std::string_view page) {
    // One set serves the whole page, because a repeat gets its number from the anchors added
    // before it.
    markdown::AnchorSet set;
    std::vector<std::string> out;
    for (const MarkdownHeading& heading : scanMarkdown(page).headings)
        out.push_back(set.addHeading(heading.text));
    return out;
}

TEST(HeadingAnchor, LowerCasePunctuationDroppedBlanksToHyphens) {
    // Blanks become one hyphen each and dropped characters leave nothing, so "velto — the" keeps
    // both blanks around the dash and gives "velto--the".
    const std::pair<std::string, std::string> cases[] = {
        {"# Hello World", "hello-world"},
        {"## Installing `velto` — the *fast* way", "installing-velto--the-fast-way"},
        {"# snake_case and _emphasis_", "snake_case-and-emphasis"},
        {"# C++ & Rust: 2.0!", "c--rust-20"},
        {"# Ünïcödé Straße", "ünïcödé-straße"},
        {"# ПРИВЕТ мир", "привет-мир"},
        {"# [A link](x.md) and ![an image](p.png) text", "a-link-and--text"},
        {"# Closing hashes ##", "closing-hashes"},
        {"# Q&amp;A \\#1", "qa-1"},
        {"Setext *heading*\n---", "setext-heading"},
        {"# Emoji 🚀 rocket", "emoji--rocket"},
    };
    for (const auto& [page, anchor] : cases)
        EXPECT_EQ(anchorsOf(page), std::vector{anchor}) << page;
}

TEST(AnchorSet, RepeatsAreNumberedAndGuessesFindTheNearest) {
    // The third heading would be "intro-1", which the second already took, so it becomes
    // "intro-1-1".
    EXPECT_EQ(anchorsOf("# Intro\n# Intro\n# Intro-1\n# Intro"),
              (std::vector<std::string>{"intro", "intro-1", "intro-1-1", "intro-2"}));

    markdown::AnchorSet set;
    set.addHeading("Setting up");
    set.addHeading("Usage");
    set.addId("custom-id");
    EXPECT_TRUE(set.contains("custom-id"));
    EXPECT_FALSE(set.contains("Usage"));
    // An empty guess means that no anchor is near enough.
    const std::pair<std::string, std::string> guesses[] = {
        {"seting-up", "setting-up"}, {"Usage", "usage"}, {"custom-di", "custom-id"}, {"faq", ""}};
    for (const auto& [typed, guess] : guesses) EXPECT_EQ(set.closest(typed), guess) << typed;
}

}  // namespace
}  // namespace velto::check
