// The link scans must find exactly what the two link patterns match in RE2,
// match by match and group by group: checked on many random texts made of
// the bytes and pieces the patterns care about.
#include "publish/link_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "publish/regex.hpp"

namespace velto::publish {
namespace {

// Every match from left to right, as RE2 finds them.
std::vector<LinkMatch> matchesByRe2(std::string_view text, const RE2& re) {
    std::vector<LinkMatch> out;
    const re2::StringPiece input(text.data(), text.size());
    LinkGroups g;
    std::size_t pos = 0;
    auto at = [&](const re2::StringPiece& p) {
        return static_cast<std::size_t>(p.data() - text.data());
    };
    while (pos < text.size() && re.Match(input, pos, input.size(), RE2::UNANCHORED, g, 3)) {
        out.push_back({at(g[0]), at(g[0]) + g[0].size(), at(g[1]), at(g[1]) + g[1].size(), at(g[2]),
                       at(g[2]) + g[2].size()});
        pos = out.back().end;
    }
    return out;
}

template <class Scan>
std::vector<LinkMatch> matchesByScan(std::string_view text) {
    std::vector<LinkMatch> out;
    Scan scan(text);
    LinkMatch m;
    std::size_t pos = 0;
    while (pos < text.size() && scan.next(pos, m)) {
        out.push_back(m);
        pos = m.end;
    }
    return out;
}

std::string describe(const std::vector<LinkMatch>& matches) {
    std::string s;
    for (const auto& m : matches)
        s += "[" + std::to_string(m.start) + "," + std::to_string(m.end) + " g1 " +
             std::to_string(m.group1Start) + "," + std::to_string(m.group1End) + " g2 " +
             std::to_string(m.group2Start) + "," + std::to_string(m.group2End) + "] ";
    return s;
}

std::string randomText(std::mt19937& rng) {
    static const char* const kPieces[] = {
        "!", "[",  "]",  "(",   ")",   "/",  ".",  "m",    "d",   "\n",    "a",
        " ", "![", "](", ".md", "../", "./", "x/", ".md)", "](/", "![a](", "[b](c.md)"};
    constexpr std::size_t kCount = sizeof(kPieces) / sizeof(kPieces[0]);
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> piece(0, kCount - 1);
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += kPieces[piece(rng)];
    return text;
}

TEST(LinkScan, FindsWhatThePatternsMatchInRe2) {
    std::mt19937 rng(20240601);
    int withMatches = 0;
    for (int i = 0; i < 60000; ++i) {
        const std::string text = randomText(rng);
        const auto images = matchesByRe2(text, imageLinkPattern());
        const auto pages = matchesByRe2(text, pageLinkPattern());
        ASSERT_EQ(describe(matchesByScan<ImageLinkScan>(text)), describe(images))
            << "image links in: " << text;
        ASSERT_EQ(describe(matchesByScan<PageLinkScan>(text)), describe(pages))
            << "page links in: " << text;
        withMatches += !images.empty() || !pages.empty();
    }
    // The texts must exercise matches, not only their absence.
    EXPECT_GT(withMatches, 10000);
}

}  // namespace
}  // namespace velto::publish
