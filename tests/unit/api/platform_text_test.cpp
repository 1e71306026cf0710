// What the client lets through from the platform: the redirects it follows
// and the answer text that its errors quote; and what it reads from the
// platform's name for a lock holder.
#include <gtest/gtest.h>

#include "api/client.hpp"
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

// The SHA-256 of this token begins 63e81269.
TEST(HeldByToken, TheHoldersFingerprintIsThisTokens) {
    constexpr std::string_view token = "velto_0123456789abcdefXYZ";
    const std::pair<const char*, bool> cases[] = {
        {"Acme (token 63e81269)", true},
        {"Other CI (token 63e81269)", true},  // the token, whatever the name
        {"Acme (token 1a2b3c4d)", false},
        {"Acme (token 63e8126)", false},
        {"Acme (token 63e81269) and more", false},
        {"63e81269", false},
        {"Other CI", false},
        {"", false},
    };
    for (const auto& [lockedBy, held] : cases) {
        ServiceLock lock;
        lock.LockedBy = lockedBy;
        EXPECT_EQ(HeldByToken(lock, token), held) << lockedBy;
    }
}

}  // namespace
}  // namespace velto::api
