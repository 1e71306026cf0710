/*
 * Gives keptRecords four stored records, one page to upload and one path to delete, then compares
 * the surviving paths in order while only the README arguments vary.
 */
#include <gtest/gtest.h>

#include "publish/page_upload.hpp"

namespace velto::publish {
namespace {

std::vector<std::string> paths(const std::vector<api::PageRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.FilePath);
    return out;
}

TEST(KeptRecords, KeepsOnlyWhatIsNeitherReplacedNorDeleted) {
    const std::vector<api::PageRecord> remote = {
        {"docs/a.md", "A", 0, "url-a", "h1", {}},
        {"README.md", "Readme", -1, "url-r", "h2", {}},
        {"docs/b.md", "B", 0, "url-b", "h3", {}},
        {"docs/gone.md", "Gone", 0, "url-g", "h4", {}},
    };
    const LocalPage readme = LocalPage::Holding({"README.md", "Readme", "# Readme", -1}).value();
    // Being in the upload list drops the stored docs/b.md in each case, just as the deletion list
    // drops docs/gone.md.
    const LocalPage changed = LocalPage::Holding({"docs/b.md", "B", "new text", 0}).value();
    const std::vector<const LocalPage*> uploading = {&changed};
    const std::vector<std::string> deleting = {"docs/gone.md"};

    struct Case {
        const char* name;
        const LocalPage* readme;
        // The README is never in the upload list here, so this flag alone has to drop its stored
        // record.
        bool readmeChanged;
        std::vector<std::string> kept;
    } cases[] = {
        {"README unchanged stays as received", &readme, false, {"docs/a.md", "README.md"}},
        {"README changed is replaced by its upload", &readme, true, {"docs/a.md"}},
        {"no README keeps a stored one unless deleted", nullptr, false, {"docs/a.md", "README.md"}},
    };
    for (const auto& c : cases) {
        auto kept = keptRecords(remote, uploading, deleting, c.readme, c.readmeChanged);
        EXPECT_EQ(paths(kept), c.kept) << c.name;
    }
    // Records are kept whole, as the platform sent them.
    auto kept = keptRecords(remote, uploading, deleting, &readme, false);
    // Survivors keep the order they were received in, so index 1 is README.md, after docs/a.md.
    EXPECT_EQ(kept[1].Order, -1);
    EXPECT_EQ(kept[1].StorageURL, "url-r");
}

}  // namespace
}  // namespace velto::publish
