/*
 * Takes the number of threads straight from `util::WorkerCount`, unchanged.
 */
#include "check/threads.hpp"

#include "util/cores.hpp"

namespace velto::check {

std::size_t checkThreads() {
    return util::WorkerCount();
}

}  // namespace velto::check
