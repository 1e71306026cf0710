// A page the platform has that is gone here while its content lives on
// under another name: the readers' bookmarks to it break with the next
// publish, unless a page still links to the old name (then the broken link
// is the finding).
#include "check/moved_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "check/docs.hpp"
#include "check/kinds.hpp"
#include "support/temp_dir.hpp"

namespace velto::check {
namespace {

using Hashes = publish::DriftRecord::Hashes;
using Moves = std::vector<std::pair<std::string, std::string>>;

// Reduces the findings to plain (from, to) pairs, which the test can compare with a table entry in
// one step. The order is kept, so a case with two moves checks their order as well.
Moves movesOf(const std::vector<MovedPage>& moved) {
    Moves out;
    for (const auto& m : moved) out.emplace_back(m.from, m.to);
    return out;
}

// Calls findMovedPages directly with made-up hashes, so no files are needed. In the case with
// d/a.md and d/z.md, both local pages carry the hash h1 of the gone d/usage.md. d/a.md comes first
// by path but is in the published record too, so the new name d/z.md is the one reported.
TEST(FindMovedPages, ClaimsAGonePageWhoseContentLivesOnUnlinked) {
    const struct {
        const char* name;
        Hashes published;
        Hashes local;
        // Paths that pages link to. An entry silences a move when it equals the old name; links to
        // the new name or to other pages change nothing.
        std::set<std::string> linked;
        Moves moved;
    } cases[] = {
        {"renamed",
         {{"d/usage.md", "h1"}},
         {{"d/using.md", "h1"}},
         {},
         {{"d/usage.md", "d/using.md"}}},
        {"still there, copied as well",
         {{"d/usage.md", "h1"}},
         {{"d/usage.md", "h1"}, {"d/using.md", "h1"}},
         {},
         {}},
        {"a page still links to the old name",
         {{"d/usage.md", "h1"}},
         {{"d/using.md", "h1"}},
         {"d/usage.md"},
         {}},
        {"a link elsewhere does not count",
         {{"d/usage.md", "h1"}},
         {{"d/using.md", "h1"}},
         {"d/using.md", "d/other.md"},
         {{"d/usage.md", "d/using.md"}}},
        {"gone, and edited on the way", {{"d/usage.md", "h1"}}, {{"d/using.md", "h2"}}, {}, {}},
        {"gone for good", {{"d/usage.md", "h1"}}, {}, {}, {}},
        {"an unknown hash matches nothing", {{"d/usage.md", ""}}, {{"d/using.md", ""}}, {}, {}},
        {"a name the platform lacks is named before one it has",
         {{"d/a.md", "h1"}, {"d/usage.md", "h1"}},
         {{"d/a.md", "h1"}, {"d/z.md", "h1"}},
         {},
         {{"d/usage.md", "d/z.md"}}},
        {"of new names, the first by path",
         {{"d/usage.md", "h1"}},
         {{"d/b.md", "h1"}, {"d/a.md", "h1"}},
         {},
         {{"d/usage.md", "d/a.md"}}},
        {"two moves, in the record's order",
         {{"d/x.md", "h1"}, {"d/y.md", "h2"}},
         {{"d/x2.md", "h1"}, {"d/y2.md", "h2"}},
         {},
         {{"d/x.md", "d/x2.md"}, {"d/y.md", "d/y2.md"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(movesOf(findMovedPages(c.published, c.local, c.linked)), c.moved);
    }
}

// The check's own part: the pages' file hashes, and every link that leads
// to the old name, reported or not.
TEST(FindMovedPages, DocsCheckWarnsUnlessALinkOfAnyKindLeadsToTheOldName) {
    // The MD5 of "# Usage\n".
    const std::string usage = "7a97d379a1b3f7af2a49bf88805337b5";
    const struct {
        const char* name;
        std::string link;  // in docs/index.md
        // Puts the old name on the ignore list. The link still counts as leading there, so no move
        // is expected even though the link itself is kept quiet.
        bool ignoreOld = false;
        bool ignoreSiteRoot = false;
        std::vector<std::string> moved;
    } cases[] = {
        {"nothing links to it",
         "[u](guide/using.md)",
         false,
         false,
         {"docs/guide/usage.md:1:1: warning: docs/guide/usage.md was published but is gone; its "
          "content is now docs/guide/using.md, and readers' bookmarks to docs/guide/usage.md "
          "will break"}},
        {"a link to it, with a fragment", "[u](guide/usage.md#top)", false, false, {}},
        {"a link to it that check.ignore keeps quiet", "[u](guide/usage.md)", true, false, {}},
        {"a site-root link to it not reported", "[u](/docs/guide/usage.md)", false, true, {}},
    };
    // Runs the whole docs check on real files, with the hash of the new page computed from disk
    // instead of given by the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the pages of one case out of the next.
        test::TempDir dir;
        dir.write("docs/index.md", "# Home\n\n" + c.link + "\n");
        // The text must stay byte for byte the one whose MD5 stands in usage. With another text
        // the hashes differ and the first case finds no move. The old page guide/usage.md is not
        // written, which makes it gone.
        dir.write("docs/guide/using.md", "# Usage\n");
        DocsSettings settings;
        settings.root = dir.path();
        settings.docsFolder = "docs";
        settings.ignoreSiteRoot = c.ignoreSiteRoot;
        if (c.ignoreOld) settings.ignore = project::GlobList({"docs/guide/usage.md"});
        // The index is recorded with a hash that its file does not have. It is still there under
        // its own name, so this difference must not show up as a move.
        settings.published = {{"docs/guide/usage.md", usage}, {"docs/index.md", "other"}};
        Report report;
        checkDocs(settings, report);
        // Other kinds of findings are dropped here, since a link to the missing page can bring its
        // own finding and this test is about the move warning.
        std::vector<std::string> moved;
        for (const Finding& f : report.findings)
            if (f.kind == kind::kMovedPage) moved.push_back(formatFinding(f));
        EXPECT_EQ(moved, c.moved);
    }
}

}  // namespace
}  // namespace velto::check
