#include <ctime>

#include "util/time.hpp"

namespace velto::util {

std::int32_t LocalOffsetAt(std::int64_t seconds) {
    std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (!::localtime_r(&tt, &tm)) return 0;
    return static_cast<std::int32_t>(tm.tm_gmtoff);
}

}  // namespace velto::util
