/*
 * Checks the names clients give to files and derives URL text and media types from them.
 * CheckRelativePath looks at the whole path first and then passes each element between slashes to
 * checkElement; both return a reason for refusal, or nothing when the name is accepted. The
 * functions keep no state and never touch the disk.
 */
#include "platform/store/paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace velto::platform {
namespace {

constexpr std::size_t kMaxPath = 1024;
constexpr std::size_t kMaxElement = 255;

std::optional<std::string> checkElement(std::string_view element) {
    if (element.empty()) return "empty path element";
    if (element == "." || element == "..") return "path element \"" + std::string(element) + "\"";
    if (element.size() > kMaxElement) return "path element too long";
    return std::nullopt;
}

// Only the last element is searched, so a dot in a folder name does not count: "v1.2/README" gives
// an empty string and "img/Logo.PNG" gives ".png".
std::string lowerExtension(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot));
    std::ranges::transform(ext, ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

std::optional<std::string> CheckRelativePath(std::string_view path) {
    if (path.empty()) return "path is empty";
    if (path.size() > kMaxPath) return "path too long";
    if (path.front() == '/') return "path is absolute";
    for (unsigned char c : path) {
        if (c == '\\') return "path contains a backslash";
        if (c < 0x20 || c == 0x7F) return "path contains a control character";
    }
    std::size_t start = 0;
    // The last element is checked before the loop ends, so "a/" is refused for the empty element
    // after its slash, as "a//b" is for the one in the middle.
    for (;;) {
        auto end = path.find('/', start);
        auto element = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (auto why = checkElement(element)) return "invalid path: " + *why;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

// Checks only characters and length, not that the service exists. With no slash or dot allowed, an
// accepted id stays a single folder name; upper-case hex is refused.
bool IsServiceIdForm(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::ranges::all_of(
        id, [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f') || c == '-'; });
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "a b/é.md" gives
// "a%20b/%C3%A9.md". A percent sign is escaped too, so apply this only once.
std::string EscapeUrlPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string ContentTypeFor(std::string_view path) {
    // Keep the count equal to the number of entries. With a larger count the spare entries would
    // have empty keys, which match files without an extension. Keys are lower case because
    // lowerExtension folds the name first.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
        {".md", "text/markdown; charset=utf-8"},
        {".markdown", "text/markdown; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".yaml", "application/yaml"},
        {".yml", "application/yaml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".bmp", "image/bmp"},
        {".pdf", "application/pdf"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
        {".mp3", "audio/mpeg"},
    }};
    std::string ext = lowerExtension(path);
    for (const auto& [known, type] : kTypes)
        if (ext == known) return std::string(type);
    return "application/octet-stream";
}

}  // namespace velto::platform
