#include <gtest/gtest.h>

#include "console/escape.hpp"

namespace velto::console {
namespace {

TEST(EscapeControls, ControlsShowAsEscapesAndTextStays) {
    struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"Acme Corp", "Acme Corp"},
        {"Café ✅ 東京 😀", "Café ✅ 東京 😀"},
        {R"(C:\path)", R"(C:\path)"},
        {"", ""},
        // Window title, clear screen, cursor moves: each escape byte shown.
        {"Evil\x1b]0;pwned\x07"
         "Corp",
         R"(Evil\x1b]0;pwned\x07Corp)"},
        {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},
        {"a\nb\rc\td", R"(a\nb\rc\td)"},
        {std::string_view("nul\0end", 7), R"(nul\x00end)"},
        {"del\x7f", R"(del\x7f)"},
        // C1 controls (8-bit CSI) and bidirectional overrides.
        {"\xc2\x9b"
         "31m",
         R"(\u009b31m)"},
        {"\xc2\x85", R"(\u0085)"},
        {"abc\xe2\x80\xae"
         "gpj.exe",
         R"(abc\u202egpj.exe)"},
        {"\xe2\x81\xa6x\xe2\x81\xa9", R"(\u2066x\u2069)"},
        // Bytes that are not UTF-8: stray, overlong, surrogate, cut short.
        {"\x9b"
         "31m",
         R"(\x9b31m)"},
        {"\xc0\xaf", R"(\xc0\xaf)"},
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},
        {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
        {"end\xe2\x82", R"(end\xe2\x82)"},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace velto::console
