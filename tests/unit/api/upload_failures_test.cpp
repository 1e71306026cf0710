// How a batch of uploads reports its failures when the user stops it: what
// failed before the interrupt is still listed, what the interrupt stopped is
// counted on one line, and that line survives the callers' wrapping.
#include <gtest/gtest.h>

#include <csignal>

#include "api/upload_failures.hpp"
#include "util/interrupt.hpp"

namespace velto::api {
namespace {

TEST(UploadFailures, StoppedUploadsAreCountedOnOneLine) {
    struct {
        const char* name;
        int before;  // failures reported before the interrupt
        int after;   // failures reported after it
        const char* text;
        bool alone;  // the caller returns the interruption's line by itself
    } cases[] = {
        {"none", 0, 0, nullptr, false},
        {"failures only", 2, 0, "some uploads failed:\nfailed 0\nfailed 1\n", false},
        {"stopped only", 0, 3, "interrupted: 3 uploads stopped", true},
        {"both", 1, 2, "some uploads failed:\nfailed 0\ninterrupted: 2 uploads stopped\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        util::ClearInterrupt();
        UploadFailures failures;
        for (int i = 0; i < c.before; ++i) failures.add("failed " + std::to_string(i));
        if (c.after > 0) util::RequestInterrupt(SIGINT);
        for (int i = 0; i < c.after; ++i) failures.add("failed after " + std::to_string(i));
        std::optional<Error> error = failures.error("some uploads failed:\n");
        util::ClearInterrupt();
        ASSERT_EQ(error.has_value(), c.text != nullptr);
        if (!error) continue;
        EXPECT_EQ(error->text(), c.text);
        Error wrapped = Error::Wrap("failed to upload assets", *error);
        const Error* alone = StoppedUploads(wrapped);
        ASSERT_EQ(alone != nullptr, c.alone);
        if (alone) {
            EXPECT_EQ(alone->text(), c.text);
        }
    }
}

}  // namespace
}  // namespace velto::api
