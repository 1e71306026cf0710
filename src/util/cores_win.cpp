// The usable cores on Windows: the process affinity mask (`start /affinity`,
// job objects). Windows has no cgroup files; CPU rate limits of job objects
// throttle time rather than cores, so they are not counted.
#include <windows.h>

#include <bit>
#include <thread>

#include "util/cores.hpp"

namespace velto::util {

std::size_t UsableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    std::size_t cores = 0;
    // The mask covers the process's processor group, which is all a process
    // runs on unless it asks for more.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        cores = static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return CoresFrom(cores, std::nullopt);
}

}  // namespace velto::util
