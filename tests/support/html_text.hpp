#pragma once

// Picking pieces out of a page's HTML in tests that read what a server sent.

#include <string>

namespace velto::test {

// The text between the first `open` and the `close` after it; empty when absent.
inline std::string Between(const std::string& text, const std::string& open,
                           const std::string& close) {
    auto start = text.find(open);
    if (start == std::string::npos) return {};
    start += open.size();
    auto end = text.find(close, start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

}  // namespace velto::test
