/*
 * Cuts buffered child output into lines: whole lines leave the buffer first, the unfinished tail
 * once output has ended, so "a\r\nb" yields "a", then "b".
 */
#include "util/process.hpp"

#include <utility>

namespace velto::util {

std::optional<std::string> ChildProcess::takeLine(std::string& pending, bool ended) {
    if (auto end = pending.find('\n'); end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line.ends_with('\r')) line.pop_back();
        return line;
    }
    if (!ended || pending.empty()) return std::nullopt;
    return std::exchange(pending, {});
}

}  // namespace velto::util
