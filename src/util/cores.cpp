/*
 * Works out how many cores a process may use from the text of its cgroup files and its affinity
 * count. CgroupCoreLimit takes /proc/self/cgroup line by line and hands each fitting line to the
 * v2 or v1 reader, which climbs from the process's own cgroup to the root and keeps the smallest
 * quota. A file that is missing or does not parse counts as no limit, so no error is reported.
 * CoresFrom then joins that limit with the affinity count.
 */
#include "util/cores.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace velto::util {
namespace {

constexpr std::string_view kCgroupRoot = "/sys/fs/cgroup";

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The whole trimmed text must be one integer: "100000\n" gives 100000, while "max", "12x" and a
// value too big for long long give nothing.
std::optional<long long> number(std::string_view text) {
    text = trimmed(text);
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whole cores for a quota of `quota` per `period`: a quota of 1.5 cores lets
// two threads run part of the time each, which beats one thread.
std::optional<std::size_t> coresOf(long long quota, long long period) {
    // A v1 quota of -1 ends here as no limit. Otherwise the division rounds up: 150000 per 100000
    // is 249999 / 100000, so 2.
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<std::size_t>(std::max<long long>(1, (quota + period - 1) / period));
}

// The cgroup path and every path above it, the process's own first:
// "/a/b" gives "/a/b", "/a", "".
std::vector<std::string> selfAndParents(std::string_view path) {
    std::vector<std::string> out;
    std::string current(trimmed(path));
    while (!current.empty() && current.back() == '/') current.pop_back();
    for (;;) {
        // Added before the test for empty, so the root is read too; a path of "/" gives just "".
        out.push_back(current);
        if (current.empty()) break;
        auto slash = current.rfind('/');
        current.resize(slash == std::string::npos ? 0 : slash);
    }
    return out;
}

// An empty `found` changes nothing, so a level without a quota never loosens a limit already
// found.
void keepTightest(std::optional<std::size_t>& best, std::optional<std::size_t> found) {
    if (found && (!best || *found < *best)) best = found;
}

std::optional<std::size_t> v2Limit(const ReadSystemText& read, std::string_view path) {
    std::optional<std::size_t> best;
    for (const std::string& folder : selfAndParents(path)) {
        auto text = read(std::string(kCgroupRoot) + folder + "/cpu.max");
        if (!text) continue;
        std::string_view line = trimmed(*text);
        auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        auto quota = number(line.substr(0, space));
        auto period = number(line.substr(space + 1));
        // "max 100000" leaves `quota` empty: this level sets no limit, but those above it still
        // count.
        if (quota && period) keepTightest(best, coresOf(*quota, *period));
    }
    return best;
}

std::optional<std::size_t> v1Limit(const ReadSystemText& read, std::string_view controllers,
                                   std::string_view path) {
    std::optional<std::size_t> best;
    // The cpu controller is mounted alone or together with cpuacct.
    for (std::string_view mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
        // "/cpu" is tried for every line, a joined name only when it matches the line's
        // controllers in the same order.
        if (mount != "/cpu" && std::string("/") + std::string(controllers) != mount) continue;
        for (const std::string& folder : selfAndParents(path)) {
            std::string base = std::string(kCgroupRoot) + std::string(mount) + folder;
            auto quotaText = read(base + "/cpu.cfs_quota_us");
            auto periodText = read(base + "/cpu.cfs_period_us");
            if (!quotaText || !periodText) continue;
            auto quota = number(*quotaText);
            auto period = number(*periodText);
            if (quota && period) keepTightest(best, coresOf(*quota, *period));
        }
        // A mount that gave no limit falls through to the next name.
        if (best) break;
    }
    return best;
}

// Compares whole names between commas, so "cpuset,cpuacct" does not count as cpu.
bool namesCpu(std::string_view controllers) {
    while (!controllers.empty()) {
        auto comma = controllers.find(',');
        if (controllers.substr(0, comma) == "cpu") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::optional<std::size_t> CgroupCoreLimit(const ReadSystemText& read) {
    auto membership = read("/proc/self/cgroup");
    if (!membership) return std::nullopt;
    std::optional<std::size_t> best;
    std::string_view rest = *membership;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Moves on before the checks below, whose `continue` would otherwise meet the same
        // malformed line forever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // "ID:CONTROLLERS:PATH"; v2 has ID 0 and no controllers.
        auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view id = line.substr(0, first);
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string_view path = line.substr(second + 1);
        if (id == "0" && controllers.empty())
            keepTightest(best, v2Limit(read, path));
        else if (namesCpu(controllers))
            keepTightest(best, v1Limit(read, controllers, path));
    }
    return best;
}

std::size_t CoresFrom(std::size_t affinityCores, std::optional<std::size_t> quotaCores) {
    std::size_t cores = affinityCores;
    // An affinity of 0 is unknown, not small, so the quota replaces it: 0 and 3 give 3, 8 and 2
    // give 2.
    if (quotaCores && (cores == 0 || *quotaCores < cores)) cores = *quotaCores;
    return std::max<std::size_t>(cores, 1);
}

std::size_t WorkerCount() {
    return std::max<std::size_t>(UsableCores(), 2);
}

}  // namespace velto::util
