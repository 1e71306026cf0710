#include "util/path.hpp"

#include <algorithm>
#include <array>

#include "util/text.hpp"

namespace velto::util {

bool IsPathTraversingParent(std::string_view path) {
    if (path.find("..") != std::string_view::npos) return true;
    return IsAbsoluteOnHost(path);
}

std::string PortablePath(std::string_view path) {
    std::string out(path);
    if (BackslashSeparates()) std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::optional<std::string> WindowsNameProblem(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (name.back() == '.') return "its name ends in a dot, which Windows drops before it looks";
    if (name.back() == ' ') return "its name ends in a space, which Windows drops before it looks";
    // The device part is what comes before the first dot, blanks after it
    // ignored: "con", "Con.md" and "nul .txt" all name a device.
    std::string_view stem = name.substr(0, std::min(name.find('.'), name.size()));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    const std::string device = ToLowerAscii(stem);
    static constexpr std::array<std::string_view, 6> kPlain = {"con", "prn",    "aux",
                                                               "nul", "conin$", "conout$"};
    bool reserved = std::find(kPlain.begin(), kPlain.end(), device) != kPlain.end();
    // COM0 and LPT0 are free; the superscript digits Windows also reserves
    // after COM and LPT are UTF-8 of two bytes each.
    if (device.size() >= 4 && (device.starts_with("com") || device.starts_with("lpt"))) {
        std::string_view digit = std::string_view(device).substr(3);
        reserved = (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00b9" ||
                   digit == "\u00b2" || digit == "\u00b3";
    }
    if (reserved)
        return "'" + std::string(stem) + "' is a device name that Windows reserves in every folder";
    return std::nullopt;
}

}  // namespace velto::util
