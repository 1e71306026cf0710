#include "util/atomic_file.hpp"

#include "util/file_system.hpp"
#include "util/path_text.hpp"
#include "util/temp_file.hpp"

namespace velto::util {
namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::string_view kLockedTemporarySuffix = ".saving";
// TempFile::Create's random part: six letters or digits.
constexpr std::size_t kRandomLength = 6;

bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `name` is one of the target's temporary files, and nothing else.
bool isTemporaryOf(std::string_view name, std::string_view target) {
    if (!name.starts_with(target)) return false;
    name.remove_prefix(target.size());
    if (!name.starts_with(kTemporaryInfix)) return false;
    name.remove_prefix(kTemporaryInfix.size());
    if (name.size() != kRandomLength) return false;
    for (char c : name)
        if (!isAlnum(c)) return false;
    return true;
}

// A writer killed between creating its temporary file and the rename leaves
// a full copy of the content behind; clear those away. Best effort: a file
// that cannot be removed now is tried again by the next save.
void removeAbandonedTemporaries(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    auto names = ListFolder(folder.empty() ? "." : PathToUtf8(folder));
    if (!names) return;
    const std::string targetName = PathToUtf8(target.filename());
    const auto cutoff = std::chrono::system_clock::now() - kAbandonedTemporaryAge;
    for (const auto& name : *names) {
        if (!isTemporaryOf(name, targetName)) continue;
        std::filesystem::path path = folder / name;
        auto info = StatPath(path, Links::DontFollow);
        if (info && info->isRegular() && info->modified < cutoff) (void)RemoveFile(path);
    }
}

Status fillAndReplace(TempFile& temp, const std::filesystem::path& target, std::string_view bytes,
                      std::filesystem::perms permissions) {
    VELTO_TRY_STATUS(temp.setPermissions(permissions));
    VELTO_TRY_STATUS(temp.write(bytes));
    VELTO_TRY_STATUS(temp.sync());
    return temp.replace(target);
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                       std::filesystem::perms permissions) {
    VELTO_TRY(target, FinalLinkTarget(path));
    removeAbandonedTemporaries(target);

    VELTO_TRY(temp, TempFile::Create(PathToUtf8(target) + std::string(kTemporaryInfix)));
    return fillAndReplace(temp, target, bytes, permissions);
}

Status WriteFileAtomicLocked(const std::filesystem::path& path, std::string_view bytes,
                             std::filesystem::perms permissions) {
    VELTO_TRY(target, FinalLinkTarget(path));
    removeAbandonedTemporaries(target);

    const std::string name = PathToUtf8(target) + std::string(kLockedTemporarySuffix);
    if (auto removed = RemoveFile(name); !removed && !IsNotFound(removed.error()))
        return Fail(removed.error());
    VELTO_TRY(temp, TempFile::CreateNamed(name));
    return fillAndReplace(temp, target, bytes, permissions);
}

}  // namespace velto::util
