// What the client lets through from the platform: the redirects it follows
// and the answer text that its errors quote.
#include <gtest/gtest.h>

#include "api/platform_text.hpp"
#include "api/transport.hpp"

namespace velto::api {
namespace {

TEST(RedirectAllowed, OnlyTheSameHostAndNeverADowngrade) {
    struct {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"http://h/api/a", "http://h/api/b", true},
        {"http://h:8080/a", "http://H:8080/b", true},
        {"http://h/a", "https://h/a", true},
        {"http://h:8080/a", "https://h:8443/a", true},
        {"https://h/a", "https://h:443/b", true},
        {"https://h/a", "http://h/a", false},  // the token would travel in clear
        {"http://h/a", "http://h:81/a", false},
        {"http://h/a", "http://other/a", false},
        {"http://h/a", "http://h.evil.example/a", false},
        {"http://h/a", "http://h@evil.example/a", false},
        {"http://127.0.0.1:9/a", "http://localhost:9/a", false},
        {"http://h/a", "ftp://h/a", false},
        {"http://h/a", "no url at all", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedirectAllowed(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(QuotePlatformText, EscapedAndCutAtACharacter) {
    EXPECT_EQ(QuotePlatformText("<h1>Bad Gateway</h1>\n"), "<h1>Bad Gateway</h1>\\n");
    const std::string fits(kQuoteLimit, 'a');
    EXPECT_EQ(QuotePlatformText(fits), fits);
    // "é" would straddle the limit: the cut comes before it.
    const std::string straddles = std::string(kQuoteLimit - 1, 'a') + "é" + "tail";
    EXPECT_EQ(QuotePlatformText(straddles),
              std::string(kQuoteLimit - 1, 'a') + "... (1029 bytes in all)");
    EXPECT_EQ(QuotePlatformText(std::string(kQuoteLimit, '\x1b') + "x"), [] {
        std::string out;
        for (std::size_t i = 0; i < kQuoteLimit; ++i) out += "\\x1b";
        return out + "... (1025 bytes in all)";
    }());
}

}  // namespace
}  // namespace velto::api
