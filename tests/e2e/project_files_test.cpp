// What `velto docs publish` is willing to read: only regular files, and only
// inside the project folder.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "publish_fixture.hpp"

namespace velto::test {
namespace {

using ::testing::HasSubstr;

class ProjectFilesTest : public PublishTest {
protected:
    void mkfifo(const std::string& relative) {
        ASSERT_EQ(::mkfifo((velto.workDir() / relative).c_str(), 0600), 0);
    }
};

// A named pipe among the images once hung the publish, with the lock held,
// until it was killed: opening it waited for a writer.
TEST_F(ProjectFilesTest, NamedPipeAmongImagesFailsInsteadOfHanging) {
    ASSERT_EQ(publish().status, 0);
    mkfifo("docs/img/pipe.png");
    CliResult r = publish();
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("error uploading documentation: failed to scan for assets: read " +
                                 (velto.workDir() / "docs/img/pipe.png").string() +
                                 ": not a regular file"));
    EXPECT_TRUE(state()["lock"].is_null());
}

}  // namespace
}  // namespace velto::test
