// The naming rules of paths that hold on every system.
#include "util/path.hpp"

#include <gtest/gtest.h>

namespace velto::util {
namespace {

TEST(WindowsNameProblem, TrailingDotsAndSpacesAndDeviceNames) {
    struct Case {
        const char* name;
        const char* problem;  // null: Windows opens it
    } cases[] = {
        {"weird.", "its name ends in a dot, which Windows drops before it looks"},
        {"notes..", "its name ends in a dot, which Windows drops before it looks"},
        {"guide.md ", "its name ends in a space, which Windows drops before it looks"},
        {"con", "'con' is a device name that Windows reserves in every folder"},
        {"NUL.md", "'NUL' is a device name that Windows reserves in every folder"},
        {"Aux.tar.gz", "'Aux' is a device name that Windows reserves in every folder"},
        {"prn .txt", "'prn' is a device name that Windows reserves in every folder"},
        {"com1.png", "'com1' is a device name that Windows reserves in every folder"},
        {"LPT9", "'LPT9' is a device name that Windows reserves in every folder"},
        {"conout$", "'conout$' is a device name that Windows reserves in every folder"},
        {"com\xc2\xb9.md", "'com\xc2\xb9' is a device name that Windows reserves in every folder"},
        // Near misses open as any other name.
        {"com0.md", nullptr},
        {"lpt10", nullptr},
        {"console.md", nullptr},
        {"nul-results.md", nullptr},
        {"a.nul", nullptr},
        {".hidden", nullptr},
        {"guide.md", nullptr},
        {" lead.md", nullptr},
        {".", nullptr},
        {"..", nullptr},
    };
    for (const auto& c : cases) {
        auto problem = WindowsNameProblem(c.name);
        if (c.problem) {
            ASSERT_TRUE(problem) << c.name;
            EXPECT_EQ(*problem, c.problem) << c.name;
        } else {
            EXPECT_FALSE(problem) << c.name << ": " << problem.value_or("");
        }
    }
}

// Windows takes either separator and the program writes forward slashes;
// elsewhere a backslash is a byte of a name, and a name ending in a dot is a
// name like any other.
TEST(HostPaths, SeparatorsAndNamesFollowTheSystem) {
    const bool windows = BackslashSeparates();
    EXPECT_EQ(PortablePath("api\\openapi.yaml"),
              windows ? "api/openapi.yaml" : "api\\openapi.yaml");
    EXPECT_EQ(PortablePath("docs\\guide/part\\one"),
              windows ? "docs/guide/part/one" : "docs\\guide/part\\one");
    EXPECT_EQ(PortablePath("docs/guide"), "docs/guide");
    EXPECT_EQ(UnopenableNameReason("weird.").has_value(), windows);
    EXPECT_EQ(UnopenableNameReason("nul.md").has_value(), windows);
    EXPECT_FALSE(UnopenableNameReason("guide.md"));
}

}  // namespace
}  // namespace velto::util
