// Paths and names as the client's own system reads them. Run with the
// Linux client, a backslash is a byte of a name and a name ending in a dot
// opens like any other; with velto.exe under Wine (scripts/windows) the
// backslash separates folders and such a name cannot be opened, so it is
// refused before the publish takes the lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class HostPathsTest : public PublishTest {};

TEST_F(HostPathsTest, ABackslashInVeltoYamlSeparatesFoldersOnWindowsOnly) {
    velto.work().write("velto.yaml",
                       "service: Payments\nslug: payments\n"
                       "config:\n    docsFolder: docs\n    apiSpecPath: 'api\\openapi.yaml'\n");
    velto.work().write("api/openapi.yaml", "openapi: 3.0.3\npaths: {}\n");
    CliResult r = publish();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (ForeignClient()) {
        EXPECT_EQ(state()["apiSpec"]["filePath"], "api/openapi.yaml");
        EXPECT_THAT(r.out, Not(HasSubstr("does not exist")));
    } else {
        EXPECT_THAT(r.out, HasSubstr("API spec file 'api\\openapi.yaml' does not exist, skipping"));
        EXPECT_TRUE(state()["apiSpec"].is_null());
    }

    // docs init writes forward slashes where the backslash separates.
    CliRunner init;
    CliResult made = init.run(
        {"docs", "init", "--no-prompt", "--name", "Guide", "--docs-folder", "docs\\guide"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_THAT(
        init.work().read("velto.yaml"),
        HasSubstr(ForeignClient() ? "docsFolder: docs/guide\n" : "docsFolder: docs\\guide\n"));
}

TEST_F(HostPathsTest, ANameWindowsCannotOpenIsRefusedBeforeTheLock) {
    velto.work().write("docs/weird.", "# Weird\n");
    platform.clearRequests();
    CliResult r = publish();
    if (!ForeignClient()) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("docs/weird.: its name ends in a dot, which Windows drops "
                                 "before it looks"));
    EXPECT_EQ(countCalls("POST /locks"), 0);
    EXPECT_EQ(countCalls("DELETE /locks"), 0);

    CliResult check = velto.run({"docs", "check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_THAT(check.out + check.err, HasSubstr("its name ends in a dot"));
}

}  // namespace
}  // namespace velto::test
