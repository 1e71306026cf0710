#include "util/text.hpp"

namespace velto::util {

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ToLowerAscii(c);
    return out;
}

}  // namespace velto::util
