/*
 * Decides whether a publish may delete as much as it plans to, and words the refusal. A limit
 * parsed from text becomes a number for the service's size, and the planned deletions are held
 * against it. The functions keep no state and delete nothing; the caller must act on the failure.
 */
#include "publish/sync_guard.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "publish/list_text.hpp"

namespace velto::publish {
namespace {

// Enough paths to see what kind of deletion it is (a whole folder, the
// whole site), few enough to read on one line.
constexpr std::size_t kPathsShown = 5;

}  // namespace

Result<DeletionLimit> parseDeletionLimit(std::string_view text) {
    DeletionLimit limit;
    std::string_view digits = text;
    limit.percent = digits.ends_with('%');
    if (limit.percent) digits.remove_suffix(1);
    // At most nine digits keep the sum below far from overflowing; an empty text, a lone "%", a
    // sign or a space fails here.
    const bool number = !digits.empty() && digits.size() <= 9 &&
                        std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (!number) return Fail("must be a count such as 50 or a share such as 10%");
    for (char c : digits) limit.amount = limit.amount * 10 + static_cast<std::uint64_t>(c - '0');
    if (limit.percent && limit.amount > 100)
        return Fail("must be a count such as 50 or a share such as 10%");
    return limit;
}

std::uint64_t allowedDeletions(const DeletionLimit& limit, std::uint64_t held) {
    if (!limit.percent) return limit.amount;
    // Dividing the amount by 100 first would turn any share below 100% into 0. As written, 10% of
    // 57 is 570 / 100 = 5, and 10% of 9 allows none.
    return held * limit.amount / 100;
}

Status checkDeletions(const DeletionLimit& limit, std::uint64_t held,
                      const std::vector<std::string>& pages,
                      const std::vector<std::string>& assets) {
    const std::uint64_t deleting = pages.size() + assets.size();
    const std::uint64_t allowed = allowedDeletions(limit, held);
    // Reaching the limit exactly passes, and so does deleting nothing under a limit of 0.
    if (deleting <= allowed) return {};
    std::vector<std::string> shown;
    // Pages fill the places first: 3 pages and 4 assets show 3 and 2, then "and 2 more".
    for (const auto* list : {&pages, &assets})
        for (const auto& path : *list)
            if (shown.size() < kPathsShown) shown.push_back(path);
    std::string paths = JoinComma(shown);
    if (deleting > shown.size()) paths += fmt::format(" and {} more", deleting - shown.size());
    const std::string allowance =
        limit.percent ? fmt::format("{}% ({})", limit.amount, allowed) : fmt::format("{}", allowed);
    return Fail(fmt::format(
        "refusing to delete {} of the service's {} pages and assets: the deletion limit is {}; "
        "to delete: {}; check docsFolder in velto.yaml and the files checked out, or raise "
        "--max-delete (config.maxDelete) if these deletions are meant",
        deleting, held, allowance, paths));
}

}  // namespace velto::publish
