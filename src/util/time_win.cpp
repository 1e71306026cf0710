#include <ctime>

#include "util/time.hpp"

namespace velto::util {

// The Windows C runtime has no tm_gmtoff: read the local wall-clock time of
// the instant back as if it were UTC, and the difference is the offset.
std::int32_t LocalOffsetAt(std::int64_t seconds) {
    __time64_t tt = seconds;
    std::tm tm{};
    if (::_localtime64_s(&tm, &tt) != 0) return 0;
    __time64_t asUtc = ::_mkgmtime64(&tm);
    if (asUtc == -1) return 0;
    return static_cast<std::int32_t>(asUtc - tt);
}

}  // namespace velto::util
