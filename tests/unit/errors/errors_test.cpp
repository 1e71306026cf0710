/*
 * Checks how an Error joins its message with that of its cause, and what wrapping keeps: the
 * system error number can still be read, while the mark of a user error is gone.
 */
#include <gtest/gtest.h>

#include "errors/errors.hpp"
#include "product/user_errors.hpp"

namespace velto {
namespace {

TEST(Error, WrapKeepsCauseAndTextWhileFlattenDropsUserPart) {
    Error cause = Error("no such file").withErrno(2);
    Error wrapped = Error::Wrap("failed to read file", cause);
    EXPECT_EQ(wrapped.text(), "failed to read file: no such file");
    ASSERT_NE(wrapped.cause(), nullptr);
    EXPECT_EQ(wrapped.cause()->text(), "no such file");
    EXPECT_EQ(wrapped.sysErrno(), 2);
    // With a single wrap the root and the direct cause are one object, so their addresses must
    // match.
    EXPECT_EQ(&wrapped.root(), wrapped.cause());

    Error user = product::NoTokenError();
    Error around = Error::Wrap("error uploading documentation", user);
    EXPECT_FALSE(around.isUserError());
    EXPECT_EQ(around.text(), "error uploading documentation: No API token found");

    Error withCause = Error::User("Message", "Do this", Error("cause"));
    EXPECT_EQ(withCause.text(), "Message: cause");
    EXPECT_EQ(withCause.message(), "Message");
}

}  // namespace
}  // namespace velto
