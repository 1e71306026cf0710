/*
 * Pins the exact message and suggestion of errors that users see for a bad API token, a bad
 * configuration value, a missing documentation folder and a locked service. The errors are built
 * by direct calls and compared text for text, so rewording one means changing the expected string
 * here too.
 */
#include <gtest/gtest.h>

#include "product/user_errors.hpp"

namespace velto {
namespace {

TEST(InvalidTokenError, MessageChosenFromToken) {
    // The last two tokens sit on either side of the length limit: the prefix has 6 characters, so
    // 13 more make 19, too short, and 14 more make 20, long enough but still refused for the
    // format.
    struct Case {
        std::string token;
        const char* message;
    } cases[] = {
        {"", "API tokens must start with 'velto_'"},
        {"velto", "API tokens must start with 'velto_'"},
        {"VELTO_abcdefghijklmnopqrstu", "API tokens must start with 'velto_'"},
        {"velto_" + std::string(13, 'a'), "API token is too short"},
        {"velto_" + std::string(14, 'a'), "Invalid API token format"},
    };
    for (const auto& c : cases) {
        Error e = product::InvalidTokenError(c.token);
        EXPECT_TRUE(e.isUserError());
        EXPECT_EQ(e.message(), c.message) << c.token;
        EXPECT_EQ(e.text(), c.message);
        EXPECT_EQ(e.suggestion(), "Get a valid API token from your VeltoDocs dashboard");
    }
    EXPECT_EQ(std::string_view("API tokens must start with 'velto_'").size(), 35u);
}

TEST(UserErrors, FixedTexts) {
    Error e = product::InvalidConfigError("service", "is required");
    EXPECT_EQ(e.message(), "Invalid configuration: service is required");
    EXPECT_EQ(e.suggestion(), "Update the service in velto.yaml");
    EXPECT_EQ(product::DocsNotFoundError("./docs").message(),
              "Documentation directory './docs' not found");
    EXPECT_EQ(product::ServiceLockedError("ci", "2025-07-11T06:28:25+02:00").message(),
              "Service is locked by ci until 2025-07-11T06:28:25+02:00");
}

}  // namespace
}  // namespace velto
