#include <gtest/gtest.h>

#include "errors/errors.hpp"

namespace velto {
namespace {

TEST(InvalidTokenError, MessageChosenFromToken) {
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
        Error e = errors::InvalidTokenError(c.token);
        EXPECT_TRUE(e.isUserError());
        EXPECT_EQ(e.message(), c.message) << c.token;
        EXPECT_EQ(e.text(), c.message);
        EXPECT_EQ(e.suggestion(), "Get a valid API token from your VeltoDocs dashboard");
    }
    EXPECT_EQ(std::string_view("API tokens must start with 'velto_'").size(), 35u);
}

TEST(UserErrors, FixedTexts) {
    Error e = errors::InvalidConfigError("service", "is required");
    EXPECT_EQ(e.message(), "Invalid configuration: service is required");
    EXPECT_EQ(e.suggestion(), "Update the service in velto.yaml");
    EXPECT_EQ(errors::DocsNotFoundError("./docs").message(),
              "Documentation directory './docs' not found");
    EXPECT_EQ(errors::ServiceLockedError("ci", "2025-07-11T06:28:25+02:00").message(),
              "Service is locked by ci until 2025-07-11T06:28:25+02:00");
}

TEST(Error, WrapKeepsCauseAndTextWhileFlattenDropsUserPart) {
    Error cause = Error("no such file").withErrno(2);
    Error wrapped = Error::Wrap("failed to read file", cause);
    EXPECT_EQ(wrapped.text(), "failed to read file: no such file");
    ASSERT_NE(wrapped.cause(), nullptr);
    EXPECT_EQ(wrapped.cause()->text(), "no such file");
    EXPECT_EQ(wrapped.sysErrno(), 2);
    EXPECT_EQ(&wrapped.root(), wrapped.cause());

    Error user = errors::NoTokenError();
    Error around = Error::Wrap("error uploading documentation", user);
    EXPECT_FALSE(around.isUserError());
    EXPECT_EQ(around.text(), "error uploading documentation: No API token found");

    Error withCause = Error::User("Message", "Do this", Error("cause"));
    EXPECT_EQ(withCause.text(), "Message: cause");
    EXPECT_EQ(withCause.message(), "Message");
}

}  // namespace
}  // namespace velto
