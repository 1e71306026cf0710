#pragma once

// The anchors a page's headings produce, made the way the common renderers
// make them: the heading's text in lower case, punctuation dropped, each
// blank turned into a hyphen, and "-1", "-2", ... added to repeats.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velto::markdown {

// Return the anchor of one heading's text, before repeats are numbered.
std::string headingAnchor(std::string_view text);

// The anchors of one page.
class AnchorSet {
public:
    // Add the anchor of a heading's text, numbered when it repeats one
    // already given; return it.
    std::string addHeading(std::string_view text);
    // Add an id declared in raw HTML, as written.
    void addId(std::string id);

    bool contains(const std::string& anchor) const { return m_taken.contains(anchor); }
    // Return the anchor a mistyped one most likely meant, or an empty text.
    // Guessing shares one budget per page: a page of thousands of broken
    // anchors gets guesses for the first of them and plain findings after.
    std::string closest(std::string_view anchor);

private:
    std::unordered_map<std::string, std::size_t> m_taken;  // anchor -> repeats seen
    std::vector<std::string> m_order;
    std::size_t m_guessBudget = 20'000;  // candidates looked at, for all guesses
};

}  // namespace velto::markdown
