#include "markdown/anchors.hpp"

#include <array>
#include <optional>

#include "cli/find.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace velto::markdown {
namespace {

// Characters outside ASCII that are punctuation or symbols, and so are
// dropped like ASCII punctuation. Letters, marks, digits and connector
// punctuation stay. Ranges, first and last included, sorted.
constexpr std::array<std::pair<char32_t, char32_t>, 40> kDropped = {{
    {0xA0, 0xA9},     {0xAB, 0xB1},     {0xB4, 0xB4},     {0xB6, 0xB8},     {0xBB, 0xBB},
    {0xBF, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},     {0x2000, 0x203E}, {0x2041, 0x2053},
    {0x2055, 0x206F}, {0x20A0, 0x20CF}, {0x2100, 0x2101}, {0x2103, 0x2106}, {0x2108, 0x2109},
    {0x2114, 0x2114}, {0x2116, 0x2118}, {0x211E, 0x2123}, {0x2125, 0x2125}, {0x2127, 0x2127},
    {0x2129, 0x2129}, {0x212E, 0x212E}, {0x213A, 0x213B}, {0x2140, 0x2144}, {0x214A, 0x214D},
    {0x2190, 0x245F}, {0x2500, 0x2775}, {0x2794, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004},
    {0x3008, 0x3020}, {0x3030, 0x3030}, {0x303D, 0x303D}, {0x30FB, 0x30FB}, {0xFE10, 0xFE19},
    {0xFE30, 0xFE32}, {0xFE35, 0xFE4C}, {0xFE50, 0xFE6B}, {0xFF01, 0xFF0F}, {0xFFF0, 0xFFFF},
}};
// The same past the Basic Multilingual Plane and in the full-width forms.
constexpr std::array<std::pair<char32_t, char32_t>, 7> kDroppedMore = {{
    {0xFF1A, 0xFF20},
    {0xFF3B, 0xFF3E},
    {0xFF40, 0xFF40},
    {0xFF5B, 0xFF65},
    {0x1F000, 0x1FAFF},
    {0xE0000, 0xE007F},
    {0xFFFD, 0xFFFD},
}};

bool dropped(char32_t c) {
    for (const auto& [first, last] : kDropped)
        if (c >= first && c <= last) return true;
    for (const auto& [first, last] : kDroppedMore)
        if (c >= first && c <= last) return true;
    return false;
}

// Lower case for the scripts most documentation is written in: Latin,
// Greek, Cyrillic and the full-width Latin letters.
char32_t toLower(char32_t c) {
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F) || (c >= 0xFF21 && c <= 0xFF3A))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c == 0x178) return 0xFF;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    const bool evenUpper = (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) ||
                           (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x481) ||
                           (c >= 0x48A && c <= 0x4BF);
    if (evenUpper && c % 2 == 0) return c + 1;
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper && c % 2 == 1) return c + 1;
    return c;
}

}  // namespace

std::string headingAnchor(std::string_view text) {
    std::string anchor;
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = util::DecodeUtf8(text, i);
        // A byte that is not UTF-8 shows as a replacement sign, a symbol.
        if (!decoded) {
            ++i;
            continue;
        }
        i += decoded->length;
        const char32_t c = decoded->code;
        if (c < 0x80) {
            const char a = util::ToLowerAscii(static_cast<char>(c));
            if (a == ' ') anchor.push_back('-');
            if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '-' || a == '_')
                anchor.push_back(a);
            continue;
        }
        if (c == 0x130) {  // a capital I with a dot keeps its dot as a mark
            anchor += "i\xCC\x87";
            continue;
        }
        if (!dropped(c)) util::AppendUtf8(anchor, toLower(c));
    }
    return anchor;
}

std::string AnchorSet::addHeading(std::string_view text) {
    const std::string base = headingAnchor(text);
    std::string anchor = base;
    while (m_taken.contains(anchor)) anchor = base + "-" + std::to_string(++m_taken[base]);
    m_taken.emplace(anchor, 0);
    m_order.push_back(anchor);
    return anchor;
}

void AnchorSet::addId(std::string id) {
    if (m_taken.emplace(id, 0).second) m_order.push_back(std::move(id));
}

std::string AnchorSet::closest(std::string_view anchor) {
    // Longer texts are not worth an edit distance, which grows with the
    // product of the lengths.
    constexpr std::size_t kLongest = 100;
    constexpr std::size_t kMostEdits = 2;
    if (anchor.size() > kLongest) return {};
    std::string best;
    std::size_t bestDistance = kMostEdits + 1;
    for (const std::string& candidate : m_order) {
        if (m_guessBudget == 0) return {};
        --m_guessBudget;
        if (candidate.empty() || candidate.size() > kLongest ||
            candidate.size() + kMostEdits < anchor.size() ||
            anchor.size() + kMostEdits < candidate.size())
            continue;
        const std::size_t distance = util::ToLowerAscii(candidate) == util::ToLowerAscii(anchor)
                                         ? 0
                                         : cli::Levenshtein(candidate, anchor, false);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace velto::markdown
