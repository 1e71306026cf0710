#include "publish/link_scan.hpp"

namespace velto::publish {

namespace {
constexpr std::size_t npos = std::string_view::npos;
}  // namespace

std::size_t ForwardSearch::from(std::size_t position) {
    // The last answer still holds while nothing lies between the two
    // starting points.
    if (m_known && position >= m_asked && (m_found == npos || position <= m_found)) return m_found;
    m_asked = position;
    m_found = position > m_text.size() ? npos : m_text.find(m_needle, position);
    m_known = true;
    return m_found;
}

ImageLinkScan::ImageLinkScan(std::string_view text)
    : m_text(text),
      m_bang(text, "!["),
      m_close(text, "]("),
      m_lineEnd(text, "\n"),
      m_slash(text, "/"),
      m_paren(text, ")") {}

bool ImageLinkScan::next(std::size_t pos, LinkMatch& match) {
    for (;;) {
        const std::size_t start = m_bang.from(pos);
        if (start == npos) return false;
        std::size_t lineEnd = m_lineEnd.from(start + 2);
        if (lineEnd == npos) lineEnd = m_text.size();
        // The alt text is as short as can be: the first good "](" on the line.
        for (std::size_t close = m_close.from(start + 2); close != npos && close < lineEnd;
             close = m_close.from(close + 1)) {
            // No "/" or no ")" after it: no later "](" can do better.
            const std::size_t slash = m_slash.from(close + 2);
            if (slash == npos) return false;
            const std::size_t paren = m_paren.from(slash + 1);
            if (paren == npos) return false;
            if (paren > slash + 1) {
                match = {start, paren + 1, start + 2, close, close + 2, paren};
                return true;
            }
        }
        // No "![" later on this line can match either.
        if (lineEnd >= m_text.size()) return false;
        pos = lineEnd + 1;
    }
}

PageLinkScan::PageLinkScan(std::string_view text)
    : m_text(text), m_open(text, "["), m_bracket(text, "]"), m_paren(text, ")") {}

bool PageLinkScan::next(std::size_t pos, LinkMatch& match) {
    constexpr std::string_view kExtension = ".md";
    for (;;) {
        const std::size_t start = m_open.from(pos);
        if (start == npos) return false;
        const std::size_t bracket = m_bracket.from(start + 1);
        if (bracket == npos) return false;
        if (bracket >= start + 2 && bracket + 1 < m_text.size() && m_text[bracket + 1] == '(') {
            const std::size_t target = bracket + 2;
            const std::size_t paren = m_paren.from(target);
            if (paren == npos) return false;
            if (paren >= target + kExtension.size() + 1 &&
                m_text.substr(paren - kExtension.size(), kExtension.size()) == kExtension) {
                match = {start, paren + 1, start + 1, bracket, target, paren};
                return true;
            }
        }
        // Every "[" before this "]" runs into it the same way.
        pos = bracket + 1;
    }
}

}  // namespace velto::publish
