#pragma once

// How many cores this process may actually use, the one number every pool of
// worker threads is sized from. The machine's core count is the wrong answer
// under `taskset`, a cpuset or a container's CPU quota: threads beyond the
// cores granted only take turns, churning the allocator and the caches.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace velto::util {

// Reads a whole small file (a /proc or cgroup file) by path; nothing when it
// cannot be read. The seam through which tests hand over the files' texts.
using ReadSystemText = std::function<std::optional<std::string>(const std::string& path)>;

// The cores a CPU quota of the cgroups the process is in grants, rounded up:
// cgroup v2 `cpu.max` ("QUOTA PERIOD", or "max ..." for none) and cgroup v1
// `cpu.cfs_quota_us` / `cpu.cfs_period_us` (quota -1 for none), for the
// process's own cgroup (as /proc/self/cgroup names it) and every cgroup above
// it, the tightest one winning. Nothing when no quota applies.
std::optional<std::size_t> CgroupCoreLimit(const ReadSystemText& read);

// The cores granted by an affinity mask of `affinityCores` cores (0 when the
// system would not say) and an optional quota: the smaller, at least 1.
std::size_t CoresFrom(std::size_t affinityCores, std::optional<std::size_t> quotaCores);

// The cores this process may use now: the affinity mask and the CPU quota on
// POSIX systems, the process affinity mask on Windows; at least 1.
std::size_t UsableCores();

// The size of a pool of workers that read files and compute: one per usable
// core, but never fewer than two, so that one thread's wait for the disk
// overlaps another's work even on a single core.
std::size_t WorkerCount();

}  // namespace velto::util
