/*
 * Checks how the id of the published commit is read from a service's metadata list and how a new
 * one is put into it. The first table gives recordedCommit lists with a good, malformed or absent
 * record and expects the id or nothing. The second gives withPublishedCommit the project's and the
 * platform's entries and compares the whole list it returns, order included.
 */
#include "publish/published_commit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto::publish {
namespace {

// Forty lower-case hex digits have the form of a full commit id. The parentheses matter: braces
// would make a string of two characters.
const std::string kOld(40, 'a');
const std::string kNew(40, 'b');

// The value is JSON rather than text, so a case can also record a number.
api::ServiceMetadata entry(std::string key, nlohmann::json value) {
    return {std::move(key), std::move(value), ""};
}

TEST(RecordedCommit, TakesOnlyAFullCommitIdUnderItsKey) {
    struct Case {
        const char* name;
        std::vector<api::ServiceMetadata> metadata;
        std::optional<std::string> commit;
    };
    const Case cases[] = {
        {"recorded", {entry("team", "docs"), entry("velto.publishedCommit", kOld)}, kOld},
        {"a sha-256 id",
         {entry("velto.publishedCommit", std::string(64, '0'))},
         std::string(64, '0')},
        {"none", {entry("team", "docs")}, std::nullopt},
        {"short", {entry("velto.publishedCommit", "abc123")}, std::nullopt},
        {"upper case", {entry("velto.publishedCommit", std::string(40, 'A'))}, std::nullopt},
        // Handed to git as an argument: nothing that could read as an option.
        {"an option",
         {entry("velto.publishedCommit", "--output=/tmp/x" + std::string(25, 'a'))},
         std::nullopt},
        {"not text", {entry("velto.publishedCommit", 42)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recordedCommit(c.metadata), c.commit);
    }
}

// The update replaces the service's metadata list: the project file's own
// entries go when it has some, else the platform's are kept as they were.
TEST(WithPublishedCommit, ReplacesTheRecordAndKeepsTheOtherEntries) {
    using List = std::vector<api::ServiceMetadata>;
    // Flattens each entry to one line, so that lists compare in order and a mismatch is easy to
    // read.
    auto keys = [](const List& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.Key + "=" + e.Value.dump());
        return out;
    };
    // dump() keeps the quotes of a JSON string, so they belong in the expected text, while the
    // number 1 gives plain old=1.
    const std::string record = "velto.publishedCommit=\"" + kNew + "\"";
    struct Case {
        const char* name;
        List project;
        List platform;
        std::vector<std::string> sent;
    };
    // The new record comes last. In the second case the old record stood first: it is dropped, not
    // overwritten in place.
    const Case cases[] = {
        {"the project's entries",
         {entry("team", "docs")},
         {entry("old", 1), entry("velto.publishedCommit", kOld)},
         {"team=\"docs\"", record}},
        {"the platform's, when the project has none",
         {},
         {entry("velto.publishedCommit", kOld), entry("old", 1)},
         {"old=1", record}},
        {"nothing else anywhere", {}, {}, {record}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys(withPublishedCommit(c.project, c.platform, kNew)), c.sent);
    }
}

}  // namespace
}  // namespace velto::publish
