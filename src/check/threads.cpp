#include "check/threads.hpp"

#include <algorithm>
#include <thread>

namespace velto::check {

std::size_t checkThreads() {
    // The system's count of cores; one place to ask a finer question (the
    // cores this process is allowed) once util can answer it.
    return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace velto::check
