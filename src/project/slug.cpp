#include <string>

#include "project/init.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace velto::project {
namespace {

// Decode one UTF-8 character at s[i], advancing i; invalid bytes decode to
// U+FFFD one byte at a time.
char32_t decode(std::string_view s, std::size_t& i) {
    auto c = util::DecodeUtf8(s, i);
    if (!c) {
        ++i;
        return 0xFFFD;
    }
    i += c->length;
    return c->code;
}

// The character a slug keeps for c after lower-casing, or 0 to drop it. Of
// all characters outside ASCII only two lower-case into a-z: the capital I
// with a dot (U+0130) and the Kelvin sign (U+212A).
char slugChar(char32_t c) {
    if (c == 0x130) return 'i';
    if (c == 0x212A) return 'k';
    if (c >= 0x80) return 0;
    char a = util::ToLowerAscii(static_cast<char>(c));
    if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '-') return a;
    if (a == ' ') return '-';
    return 0;
}

}  // namespace

std::string SanitizeForSlug(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size();)
        if (char c = slugChar(decode(text, i))) kept += c;
    // One left-to-right pass over non-overlapping "--": three hyphens become
    // two, not one.
    std::string slug;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        slug += kept[i];
        if (kept[i] == '-' && i + 1 < kept.size() && kept[i + 1] == '-') ++i;
    }
    std::size_t start = slug.find_first_not_of('-');
    if (start == std::string::npos) return {};
    return slug.substr(start, slug.find_last_not_of('-') - start + 1);
}

}  // namespace velto::project
