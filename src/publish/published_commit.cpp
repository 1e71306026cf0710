/*
 * Decides whether the checked-out commit may replace the one a service records, and puts the new
 * record into the account's project. requireNewerCommit drives it: GitWorkTree finds the
 * repository and reads its commit, recordedCommit picks the old id out of the platform's metadata,
 * order() compares the two, and withPublishedCommit builds the list to send. Each question to git
 * is a child process started by run(), whose exit status and lines the callers interpret. Of the
 * possible orders only Older refuses the publish; after Unknown the new commit is still recorded.
 */
#include "publish/published_commit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "util/file_system.hpp"
#include "util/path_text.hpp"
#include "util/process.hpp"

namespace velto::publish {
namespace {

// Git needs none of velto's own settings; the token least of all.
constexpr std::array<std::string_view, 1> kWithheld = {"VELTO_TOKEN"};

}  // namespace

// The length test also refuses empty text, for which all_of alone would hold. No text that passes
// can start with '-', so git cannot take an id for an option.
bool isCommitId(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<std::string> recordedCommit(const std::vector<api::ServiceMetadata>& metadata) {
    // is_string() comes before get<std::string>(), which throws on any other JSON type. An entry
    // with the right key but a malformed value is passed over, so a later valid one still counts.
    for (const auto& entry : metadata)
        if (entry.Key == kPublishedCommitKey && entry.Value.is_string() &&
            isCommitId(entry.Value.get<std::string>()))
            return entry.Value.get<std::string>();
    return std::nullopt;
}

std::vector<api::ServiceMetadata> withPublishedCommit(
    const std::vector<api::ServiceMetadata>& project,
    const std::vector<api::ServiceMetadata>& platform, const std::string& commit) {
    std::vector<api::ServiceMetadata> out;
    // One list is taken whole, the two are not merged: project {a} with platform {b, record} gives
    // {a, new record}. Dropping earlier records here keeps the key unique.
    for (const auto& entry : project.empty() ? platform : project)
        if (entry.Key != kPublishedCommitKey) out.push_back(entry);
    out.push_back({std::string(kPublishedCommitKey), commit,
                   "the commit of the last publish that asked for newer commits only"});
    return out;
}

std::optional<GitWorkTree> GitWorkTree::Find(const std::filesystem::path& folder) {
    bool inTree = false;
    // At a file system root parent_path() returns the path itself, which ends the walk; a relative
    // path ends the same way at the empty path. A ".git" that cannot be examined counts as absent
    // and the walk goes on.
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
        auto found = util::StatIfPresent(at / ".git");
        if (found && *found) {
            inTree = true;
            break;
        }
        if (at == at.parent_path()) break;
    }
    if (!inTree) return std::nullopt;
    auto git = util::FindOnPath(util::ProgramFileName("git"));
    if (!git) return std::nullopt;
    return GitWorkTree(*git, folder);
}

Result<GitWorkTree::Answer> GitWorkTree::run(std::vector<std::string> args) const {
    // Arguments travel as UTF-8, which a path on Windows is not by itself.
    args.insert(args.begin(), {"-C", util::PathToUtf8(m_folder)});
    VELTO_TRY(child, util::ChildProcess::Start(m_git, args, kWithheld));
    Answer answer;
    // Read to the end before wait(): a child blocked on a full pipe would never exit if it were
    // waited for first.
    for (;;) {
        VELTO_TRY(line, child.readLine());
        if (!line) break;
        answer.lines.push_back(std::move(*line));
    }
    // A non-zero exit is part of the answer, not an error, since order() tells its cases apart by
    // it.
    answer.status = child.wait();
    return answer;
}

Result<std::optional<std::string>> GitWorkTree::head() const {
    // --verify -q: a work tree without a commit answers nothing, quietly.
    VELTO_TRY(answer, run({"rev-parse", "--verify", "-q", "HEAD^{commit}"}));
    if (answer.status != 0 || answer.lines.size() != 1 || !isCommitId(answer.lines[0]))
        return std::optional<std::string>();
    return std::optional<std::string>(answer.lines[0]);
}

Result<CommitOrder> GitWorkTree::order(std::string_view current, std::string_view recorded) const {
    // Equal ids must be settled before merge-base is asked: git counts a commit as its own
    // ancestor, so publishing the same commit again would come out as Older.
    if (current == recorded) return CommitOrder::Same;
    // A shallow or partial clone may not have the recorded commit; asking
    // for it first keeps git from failing aloud.
    VELTO_TRY(known, run({"cat-file", "-e", std::string(recorded) + "^{commit}"}));
    if (known.status != 0) return CommitOrder::Unknown;
    // The argument order asks whether `current` is an ancestor of `recorded`. With history A-B-C
    // and C recorded, A exits with 0 and is Older; D, built on C, exits with 1 and is NotOlder.
    // Any other status means git could not tell.
    VELTO_TRY(ancestor,
              run({"merge-base", "--is-ancestor", std::string(current), std::string(recorded)}));
    if (ancestor.status == 0) return CommitOrder::Older;
    if (ancestor.status == 1) return CommitOrder::NotOlder;
    return CommitOrder::Unknown;
}

Status requireNewerCommit(const api::Client& client, Account& account, Reporter& out) {
    const project::Project& project = account.project;
    auto tree = GitWorkTree::Find(project.root);
    if (!tree) {
        out.warning(
            "--require-newer: the project is not in a git work tree, or git is not "
            "installed; publishing without the check");
        return {};
    }
    auto head = tree->head();
    if (!head) return Fail(Error::Wrap("failed to read the project's git commit", head.error()));
    if (!*head) {
        out.warning(
            "--require-newer: the git work tree has no commit yet; publishing without "
            "the check");
        return {};
    }
    const std::string& commit = **head;
    std::vector<api::ServiceMetadata> platform;
    // Without a service id, or when the listing does not hold it, `platform` stays empty: there is
    // nothing to compare with, and the commit is recorded all the same.
    if (account.serviceID) {
        auto services = client.ListServices(account.token, account.organization.ID);
        if (!services) return Fail(Error::Wrap("failed to list services", services.error()));
        auto service = std::ranges::find(*services, *account.serviceID, &api::Service::ID);
        if (service != services->end()) platform = service->Metadata;
    }
    if (auto recorded = recordedCommit(platform)) {
        VELTO_TRY(order, tree->order(commit, *recorded));
        if (order == CommitOrder::Older)
            return Fail(Error::User(
                fmt::format("commit {} is older than commit {}, which the service was last "
                            "published from",
                            commit, *recorded),
                "Publish a newer commit, or leave out --require-newer to publish this one"));
        if (order == CommitOrder::Unknown)
            out.warning(fmt::format(
                "--require-newer: commit {}, which the service was last published from, is "
                "not in this clone's history; publishing without the check",
                *recorded));
    }
    // `project` refers to the very object assigned to here; the new list is complete before it
    // replaces the one it was built from.
    account.project.config.Metadata =
        withPublishedCommit(project.config.Metadata, platform, commit);
    return {};
}

}  // namespace velto::publish
