// The usable cores on POSIX systems: the scheduler's affinity mask (taskset,
// cpusets) and the CPU quota of the process's cgroups (containers).
#include <sched.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/cores.hpp"

namespace velto::util {
namespace {

std::size_t affinityCores() {
    // Machines with more than CPU_SETSIZE cores need a larger set; grow it
    // until the system accepts its size.
    for (std::size_t cpus = 1024; cpus <= (1u << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool known = ::sched_getaffinity(0, size, set) == 0;
        const int failure = known ? 0 : errno;
        const int count = known ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (known) return static_cast<std::size_t>(count);
        if (failure != EINVAL) break;
    }
    return std::thread::hardware_concurrency();
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace

std::size_t UsableCores() {
    return CoresFrom(affinityCores(), CgroupCoreLimit(readSmallFile));
}

}  // namespace velto::util
