/*
 * Checks where links written on one fixed page lead. A destination first goes through
 * parseLinkTarget, which tells web, same-page and local targets apart, and a local path then goes
 * through publish::resolveLinkTarget, which joins it to the page's folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "check/link_target.hpp"
#include "publish/links.hpp"

namespace velto::check {
namespace {

// Where a link on the page docs/guide/a.md leads, as the check resolves it:
// "web", "this page#fragment", or the project path and its fragment.
std::string resolved(std::string_view destination) {
    const LinkTarget target = parseLinkTarget(destination);
    // The parsed fragment comes without its '#', so it is put back here, and an empty fragment
    // adds nothing.
    const std::string fragment = target.fragment.empty() ? "" : "#" + target.fragment;
    switch (target.kind) {
        case LinkTarget::External:
            return "web";
        case LinkTarget::SamePage:
            return "this page" + fragment;
        case LinkTarget::Local:
            return publish::resolveLinkTarget("docs/guide/a.md", target.path) + fragment;
    }
    // Keeps a kind outside the three cases from running off the end of a function that must return
    // a string.
    return "";
}

TEST(LinkResolution, FromThePageFolderAsABrowserWould) {
    // Climbing past the project folder keeps the extra step: from docs/guide,
    // "../../../outside.md" gives "../outside.md". Queries are dropped, and a '%' without two hex
    // digits stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.com/x.md", "web"},
        {"mailto:team@example.com", "web"},
        {"//cdn.example.com/x.png", "web"},
        {"#Usage", "this page#Usage"},
        {"?plain=1", "this page"},
        {"b.md", "docs/guide/b.md"},
        {"./b.md#setup", "docs/guide/b.md#setup"},
        {"../index.md", "docs/index.md"},
        {"../../README.md", "README.md"},
        {"../../../outside.md", "../outside.md"},
        {"/docs/api.md", "docs/api.md"},
        {"sub/../b.md", "docs/guide/b.md"},
        {"sub\\c.md", "docs/guide/sub/c.md"},
        {"my%20file.md", "docs/guide/my file.md"},
        {"b.md?plain=1#top", "docs/guide/b.md#top"},
        {"%E2%9C%93.md#caf%C3%A9", "docs/guide/✓.md#café"},
        {"100%.md", "docs/guide/100%.md"},
        {"guide/", "docs/guide/guide"},
    };
    for (const auto& [destination, want] : cases)
        EXPECT_EQ(resolved(destination), want) << destination;
}

}  // namespace
}  // namespace velto::check
