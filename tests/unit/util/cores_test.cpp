/*
 * Checks how a core count is derived, first from cgroup quota text and then from that quota
 * combined with an affinity count. The quota cases give CgroupCoreLimit an in-memory map of paths
 * to contents as its file reader, so their results do not depend on the machine's own /proc and
 * /sys. The combining cases pass plain numbers to CoresFrom.
 */
#include "util/cores.hpp"

#include <gtest/gtest.h>

#include <map>

namespace velto::util {
namespace {

using Files = std::map<std::string, std::string>;

// The returned reader keeps a reference to the map, so the map must outlive it. A path with no
// entry reads as nullopt, which is how a case says that a file is absent.
ReadSystemText from(const Files& files) {
    return [&files](const std::string& path) -> std::optional<std::string> {
        auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

TEST(Cores, QuotaFromTheCgroupFiles) {
    struct Case {
        const char* name;
        Files files;
        std::optional<std::size_t> cores;
    };
    // The limit is quota over period, rounded up: 150000 / 100000 is 1.5 and gives 2, 20000 /
    // 100000 gives 1. Where several limits apply the lowest wins, so 8 cores under a parent with 3
    // gives 3. "max", -1 and unparsable text mean no limit, not zero cores.
    const Case cases[] = {
        {"no cgroup file", {}, std::nullopt},
        {"v2 container root, two cores",
         {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
         2},
        {"v2 without a quota",
         {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 part of a core rounds up",
         {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "150000 100000"}},
         2},
        {"v2 below one core is one",
         {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "20000 100000"}},
         1},
        {"v2 own cgroup looser than its parent: the parent wins",
         {{"/proc/self/cgroup", "0::/ci/job7\n"},
          {"/sys/fs/cgroup/ci/job7/cpu.max", "800000 100000"},
          {"/sys/fs/cgroup/ci/cpu.max", "300000 100000"}},
         3},
        {"v2 own cgroup tighter than its parent",
         {{"/proc/self/cgroup", "0::/ci/job7\n"},
          {"/sys/fs/cgroup/ci/job7/cpu.max", "100000 100000"},
          {"/sys/fs/cgroup/ci/cpu.max", "max 100000"}},
         1},
        {"v2 unreadable text",
         {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "lots"}},
         std::nullopt},
        {"v1 cpu with cpuacct",
         {{"/proc/self/cgroup", "4:memory:/x\n3:cpu,cpuacct:/docker/ab12\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/ab12/cpu.cfs_quota_us", "400000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/docker/ab12/cpu.cfs_period_us", "100000\n"}},
         4},
        {"v1 through the cpu mount, container root",
         {{"/proc/self/cgroup", "2:cpuacct:/\n1:cpu:/\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "250000"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"}},
         3},
        {"v1 quota -1 is none",
         {{"/proc/self/cgroup", "1:cpu:/\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"}},
         std::nullopt},
        {"v1 quota of a controller other than cpu is not counted",
         {{"/proc/self/cgroup", "1:cpuacct:/\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "100000"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"}},
         std::nullopt},
        {"hybrid: the tighter of v1 and v2",
         {{"/proc/self/cgroup", "1:cpu:/\n0::/\n"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "600000"},
          {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"},
          {"/sys/fs/cgroup/cpu.max", "200000 100000"}},
         2},
    };
    for (const Case& c : cases) EXPECT_EQ(CgroupCoreLimit(from(c.files)), c.cores) << c.name;
}

TEST(Cores, TheSmallerOfMaskAndQuota) {
    struct Case {
        std::size_t affinity;
        std::optional<std::size_t> quota;
        std::size_t cores;
    };
    // An affinity of 0 does not win as the smaller number: with a quota of 3 the result is 3, and
    // with no quota it falls back to 1.
    const Case cases[] = {
        {2, std::nullopt, 2}, {15, 4, 4}, {2, 8, 2}, {0, 3, 3}, {0, std::nullopt, 1}, {1, 1, 1},
    };
    // value_or(0) serves only the failure message, where an absent quota prints as 0.
    for (const Case& c : cases)
        EXPECT_EQ(CoresFrom(c.affinity, c.quota), c.cores)
            << c.affinity << " " << c.quota.value_or(0);
}

}  // namespace
}  // namespace velto::util
