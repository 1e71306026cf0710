#pragma once

// Newest commit wins: with --require-newer, the commit a publish comes from
// is recorded in the service's metadata, and a later publish of a commit
// that git says is older than the recorded one (one of its ancestors) is
// refused, so a slow or re-run CI job cannot put older documentation back.
// Git is asked as a program, with an argument vector; without git, or
// outside a git work tree, nothing is checked or recorded.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/records.hpp"
#include "errors/errors.hpp"
#include "publish/preamble.hpp"
#include "publish/reporter.hpp"

namespace velto::publish {

// The metadata key of the recorded commit.
inline constexpr std::string_view kPublishedCommitKey = "velto.publishedCommit";

// Whether `text` is a commit id as git writes it in full (40 or 64 lower-case
// hexadecimal digits), the only form taken from the platform and handed to git.
bool isCommitId(std::string_view text);

// The commit recorded among a service's metadata, when there is one in that form.
std::optional<std::string> recordedCommit(const std::vector<api::ServiceMetadata>& metadata);

// The metadata the service update sends to record `commit`: the project
// file's entries, or when it has none the platform's (so that they stay as
// they are), without an earlier record, then the record.
std::vector<api::ServiceMetadata> withPublishedCommit(
    const std::vector<api::ServiceMetadata>& project,
    const std::vector<api::ServiceMetadata>& platform, const std::string& commit);

// How the commit being published stands to the recorded one.
enum class CommitOrder {
    Same,      // the same commit
    Older,     // an ancestor of the recorded one: refused
    NotOlder,  // a descendant, or on another line of history
    Unknown,   // the recorded commit is not in this clone's history
};

// The project's git facts, asked of the git at `git`.
class GitWorkTree {
public:
    // The work tree that holds `folder`, or none when no folder from it up
    // holds a ".git" or no git program is found on PATH.
    static std::optional<GitWorkTree> Find(const std::filesystem::path& folder);

    // The commit checked out, or none when the work tree has none yet.
    Result<std::optional<std::string>> head() const;
    // How `current` stands to `recorded` (both commit ids).
    Result<CommitOrder> order(std::string_view current, std::string_view recorded) const;

private:
    GitWorkTree(std::filesystem::path git, std::filesystem::path folder)
        : m_git(std::move(git)), m_folder(std::move(folder)) {}
    struct Answer {
        int status = -1;
        std::vector<std::string> lines;
    };
    Result<Answer> run(std::vector<std::string> args) const;

    std::filesystem::path m_git;
    std::filesystem::path m_folder;
};

// With --require-newer, before the service is provisioned: find the commit
// the project is at; refuse it when it is older than the one the service
// records (read from the platform's service listing); otherwise make the
// account's project record it, so the service update sends it. Without git
// or a work tree, warn and change nothing.
Status requireNewerCommit(const api::Client& client, Account& account, Reporter& out);

}  // namespace velto::publish
