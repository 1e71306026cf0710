#include "util/scratch_folder.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "util/folders.hpp"
#include "util/sys_error.hpp"

namespace velto::util {
namespace {

std::string randomSuffix(std::mt19937_64& random) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 10; ++i) out.push_back(kChars[random() % (sizeof kChars - 1)]);
    return out;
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
        return ScratchFolder(candidate);
    }
    return Fail(SysError("mkdir", candidate.string(), EEXIST));
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::exchange(other.m_path, {})) {}

ScratchFolder::~ScratchFolder() {
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace velto::util
