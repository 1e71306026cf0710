#include "util/scratch_folder.hpp"

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "util/file_system.hpp"
#include "util/folders.hpp"
#include "util/input_file.hpp"
#include "util/path_text.hpp"
#include "util/process.hpp"
#include "util/sys_error.hpp"

namespace velto::util {
namespace {

std::string randomSuffix(std::mt19937_64& random) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 10; ++i) out.push_back(kChars[random() % (sizeof kChars - 1)]);
    return out;
}

// The process an owner record names, or none when the record is not a
// complete one: a process id in decimal, then a line end.
std::optional<int> ownerIn(std::string_view record) {
    if (!record.ends_with('\n')) return std::nullopt;
    record.remove_suffix(1);
    if (record.empty() || record.size() > 9) return std::nullopt;
    int pid = 0;
    for (char c : record) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Whether the folder at `path` is one of this user's whose maker has ended.
bool isAbandoned(const std::filesystem::path& path) {
    auto own = IsOwnFolder(path);
    if (!own || !*own) return false;
    auto file = InputFile::OpenRegular(PathToUtf8(path / ScratchFolder::kOwnerFile));
    if (!file) return false;
    constexpr std::size_t kLongestRecord = 16;
    auto record = file->readAll(kLongestRecord);
    if (!record) return false;
    const std::optional<int> owner = ownerIn(*record);
    return owner && *owner != CurrentProcessId() && !ProcessExists(*owner);
}

}  // namespace

// Made with the standard library alone, on every system: creating a folder
// either makes a new one or finds the name taken, so a fresh name is tried
// until one is new. Its permissions are narrowed before anything is put in it.
Result<ScratchFolder> ScratchFolder::Create(std::string_view prefix) {
    VELTO_TRY(temp, TempFolder());
    std::mt19937_64 random(std::random_device{}());
    constexpr int kTries = 100;
    std::filesystem::path candidate;
    for (int i = 0; i < kTries; ++i) {
        candidate = temp / (std::string(prefix) + randomSuffix(random));
        std::error_code ec;
        if (!std::filesystem::create_directory(candidate, ec)) {
            if (ec) return Fail(SysError("mkdir", candidate.string(), ec.value()));
            continue;  // the name is taken
        }
        std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        if (ec) {
            const int err = ec.value();
            std::filesystem::remove(candidate, ec);
            return Fail(SysError("chmod", candidate.string(), err));
        }
        // From here on the folder is removed on every way out.
        ScratchFolder folder(candidate);
        VELTO_TRY_STATUS(
            WriteNewFile(candidate / kOwnerFile, std::to_string(CurrentProcessId()) + "\n"));
        return folder;
    }
    return Fail(SysError("mkdir", candidate.string(), EEXIST));
}

void ScratchFolder::RemoveAbandoned(std::string_view prefix) {
    auto temp = TempFolder();
    if (!temp) return;
    auto names = ListFolder(PathToUtf8(*temp));
    if (!names) return;
    for (const std::string& name : *names) {
        if (!name.starts_with(prefix)) continue;
        const std::filesystem::path path = *temp / PathFromUtf8(name);
        if (!isAbandoned(path)) continue;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})) {}

ScratchFolder::~ScratchFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace velto::util
