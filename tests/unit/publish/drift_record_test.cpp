/*
 * Checks the record of hashes that a publish leaves on this machine, and how it is used to notice
 * changes made on the platform since. findDrift compares three sets of hashes: the platform's, the
 * recorded and the local ones. A DriftRecord is loaded from a file named for its platform and
 * service, filled through its maps and then saved; it can also be found by platform and slug when
 * the service is not known. A record that is absent, damaged or written for another service reads
 * as empty, and with nothing recorded findDrift reports nothing.
 */
#include "publish/drift_record.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velto::publish {
namespace {

using Paths = std::vector<std::string>;

TEST(FindDrift, ClaimsOnlyWhatThePlatformChangedAwayFromTheRecordAndTheLocalFile) {
    // The hashes of one situation on the platform, in the record and on this machine, with the
    // paths that must be reported.
    struct Case {
        const char* name;
        std::vector<RemoteHash> remote;
        DriftRecord::Hashes recorded;
        DriftRecord::Hashes local;
        Paths drifted;
    };
    // A path is reported when the platform's hash is known, the path is recorded, and that hash
    // differs from both the recorded and the local one. With "theirs", "mine" and "newer" all
    // three differ, so a.md is reported; a file deleted locally counts as different. If the
    // platform still has "mine", the only edit is the local one.
    const Case cases[] = {
        {"changed there, other here",
         {{"a.md", "theirs"}},
         {{"a.md", "mine"}},
         {{"a.md", "newer"}},
         Paths{"a.md"}},
        {"changed there, deleted here",
         {{"a.md", "theirs"}},
         {{"a.md", "mine"}},
         {},
         Paths{"a.md"}},
        {"as recorded: only this machine's edit",
         {{"a.md", "mine"}},
         {{"a.md", "mine"}},
         {{"a.md", "newer"}},
         {}},
        {"changed there to what is here",
         {{"a.md", "same"}},
         {{"a.md", "mine"}},
         {{"a.md", "same"}},
         {}},
        {"no record of the path", {{"a.md", "theirs"}}, {{"b.md", "mine"}}, {{"a.md", "x"}}, {}},
        {"no record at all", {{"a.md", "theirs"}}, {}, {{"a.md", "x"}}, {}},
        {"the platform's hash unknown", {{"a.md", ""}}, {{"a.md", "mine"}}, {{"a.md", "x"}}, {}},
        {"in the platform's order, each once",
         {{"b.md", "t"}, {"a.md", "t"}, {"b.md", "t"}},
         {{"a.md", "m"}, {"b.md", "m"}},
         {},
         Paths{"b.md", "a.md"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order counts: b.md comes before a.md as on the platform, and its second mention
        // there is dropped.
        EXPECT_EQ(findDrift(c.remote, c.recorded, c.local), c.drifted);
    }
}

// A record speaks only of the platform and service it was written for; one
// from elsewhere, or damaged, knows nothing and so claims nothing.
TEST(DriftRecord, IsReadBackOnlyForItsOwnPlatformAndService) {
    test::TempDir folder;
    const std::string platform = "http://127.0.0.1:4000/api";
    // The test does not create the "records" folder itself, yet the save further down has to
    // succeed.
    auto file = DriftRecord::FileFor(folder.path() / "records", platform, "svc-1");
    ASSERT_TRUE(file);
    // There is no file yet. Loading gives an empty record that still knows its file, platform and
    // service, which is why save() needs no arguments.
    DriftRecord written = DriftRecord::Load(*file, platform, "svc-1");
    EXPECT_TRUE(written.empty());
    written.pages()["docs/a.md"] = "h-page";
    written.assets()["docs/img/x.png"] = "h-asset";
    ASSERT_TRUE(written.save());

    DriftRecord same = DriftRecord::Load(*file, platform, "svc-1");
    // A path that is not recorded gives a null pointer, so this is asserted before the pointer is
    // followed.
    ASSERT_NE(same.page("docs/a.md"), nullptr);
    EXPECT_EQ(*same.page("docs/a.md"), "h-page");
    ASSERT_NE(same.asset("docs/img/x.png"), nullptr);
    EXPECT_EQ(*same.asset("docs/img/x.png"), "h-asset");
    // Pages and assets are kept apart: a path recorded as a page is not found among the assets.
    EXPECT_EQ(same.asset("docs/a.md"), nullptr);

    // Each pair of platform and service has a file of its own.
    EXPECT_NE(*DriftRecord::FileFor(folder.path(), platform, "svc-2"),
              *DriftRecord::FileFor(folder.path(), platform, "svc-1"));
    EXPECT_NE(*DriftRecord::FileFor(folder.path(), "https://api.example.com/api", "svc-1"),
              *DriftRecord::FileFor(folder.path(), platform, "svc-1"));

    // The same file read as another's (copied, or a name that met) is empty.
    EXPECT_TRUE(DriftRecord::Load(*file, platform, "svc-2").empty());
    EXPECT_TRUE(DriftRecord::Load(*file, "https://api.example.com/api", "svc-1").empty());

    const std::string text = written.text();
    // Three kinds of damage: a text cut in half, one that is not JSON, and sound JSON for the
    // right platform and service in which a page's hash is a number. The last shows that one hash
    // of the wrong type empties the whole record.
    for (const std::string& damaged :
         {text.substr(0, text.size() / 2), std::string("not json"),
          std::string(R"({"format":"velto platform hashes 1","platform":")") + platform +
              R"(","service":"svc-1","pages":{"a.md":1},"assets":{}})"}) {
        SCOPED_TRACE(damaged);
        folder.write("records/damaged.json", damaged);
        EXPECT_TRUE(
            DriftRecord::Load(folder.path() / "records/damaged.json", platform, "svc-1").empty());
    }
    EXPECT_TRUE(DriftRecord::Load(folder.path() / "missing.json", platform, "svc-1").empty());
}

// docs check knows neither the service's id nor a token: it finds the
// record by platform and slug, and reads the file hashes a publish kept. A
// record written before those were kept still gives its platform hashes.
TEST(DriftRecord, IsFoundBySlugWithTheFileHashesOfItsPages) {
    test::TempDir folder;
    const std::string platform = "http://127.0.0.1:4000/api";
    // Saves a record with one page for a service. It returns nothing because ASSERT_TRUE needs a
    // void function, and a failed save ends only this lambda, not the test.
    auto write = [&](const std::string& service, const std::string& slug, const char* source) {
        DriftRecord record = DriftRecord::Load(
            *DriftRecord::FileFor(folder.path(), platform, service), platform, service);
        record.setSlug(slug);
        record.pages()["docs/a.md"] = "h-" + service;
        if (source) record.sources()["docs/a.md"] = source;
        ASSERT_TRUE(record.save());
    };
    write("svc-1", "payments", "src-1");
    write("svc-2", "billing", "src-2");
    // An unreadable file among the records must not stop the search.
    folder.write("other.json", "not json");

    auto found = DriftRecord::FindBySlug(folder.path(), platform, "payments");
    ASSERT_TRUE(found);
    ASSERT_NE(found->page("docs/a.md"), nullptr);
    // The hash contains the service name, so this shows that the record of svc-1 was found and not
    // that of svc-2.
    EXPECT_EQ(*found->page("docs/a.md"), "h-svc-1");
    ASSERT_NE(found->source("docs/a.md"), nullptr);
    EXPECT_EQ(*found->source("docs/a.md"), "src-1");
    EXPECT_EQ(found->slug(), "payments");
    EXPECT_FALSE(DriftRecord::FindBySlug(folder.path(), platform, "shipping"));
    EXPECT_FALSE(DriftRecord::FindBySlug(folder.path(), "https://api.example.com/api", "payments"));
    // An empty slug finds nothing, so a record without a slug cannot be picked up by accident.
    EXPECT_FALSE(DriftRecord::FindBySlug(folder.path(), platform, ""));
    EXPECT_FALSE(DriftRecord::FindBySlug(folder.path() / "missing", platform, "payments"));

    // A service made anew under the slug: the record last written speaks.
    write("svc-9", "payments", "src-9");
    // The file times are set by hand, because two files written in quick succession may carry the
    // same time. With svc-1 an hour earlier svc-9 is chosen, and with svc-1 an hour later the
    // choice turns round, so the time decides and not the name.
    const auto older =
        std::filesystem::last_write_time(*DriftRecord::FileFor(folder.path(), platform, "svc-9"));
    std::filesystem::last_write_time(*DriftRecord::FileFor(folder.path(), platform, "svc-1"),
                                     older - std::chrono::hours(1));
    EXPECT_EQ(*DriftRecord::FindBySlug(folder.path(), platform, "payments")->source("docs/a.md"),
              "src-9");
    std::filesystem::last_write_time(*DriftRecord::FileFor(folder.path(), platform, "svc-1"),
                                     older + std::chrono::hours(1));
    EXPECT_EQ(*DriftRecord::FindBySlug(folder.path(), platform, "payments")->source("docs/a.md"),
              "src-1");

    // A record from before: no slug to be found by, no file hashes, its
    // platform hashes as ever.
    auto file = DriftRecord::FileFor(folder.path(), platform, "svc-3");
    // Written by hand in the older form, without "slug" and "sources", under the name FileFor
    // gives, so that Load reads it as the record of svc-3.
    folder.write(file->filename().string(),
                 R"({"format":"velto platform hashes 1","platform":")" + platform +
                     R"(","service":"svc-3","pages":{"docs/a.md":"h"},"assets":{}})");
    DriftRecord old = DriftRecord::Load(*file, platform, "svc-3");
    ASSERT_NE(old.page("docs/a.md"), nullptr);
    // The missing parts read as empty and do not make the record count as damaged.
    EXPECT_TRUE(old.sources().empty());
    EXPECT_TRUE(old.slug().empty());
    // File hashes that cannot be read cost only themselves.
    folder.write(file->filename().string(),
                 R"({"format":"velto platform hashes 1","platform":")" + platform +
                     R"(","service":"svc-3","slug":"x","pages":{"docs/a.md":"h"},"assets":{},)"
                     R"("sources":{"docs/a.md":7}})");
    DriftRecord bad = DriftRecord::Load(*file, platform, "svc-3");
    // A file hash of the wrong type, here the number 7, empties only the sources. The same mistake
    // in a page's hash would empty the whole record.
    ASSERT_NE(bad.page("docs/a.md"), nullptr);
    EXPECT_TRUE(bad.sources().empty());
}

}  // namespace
}  // namespace velto::publish
