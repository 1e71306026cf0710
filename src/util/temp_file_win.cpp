// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "util/sys_error.hpp"
#include "util/temp_file.hpp"
#include "util/win.hpp"

namespace velto::util {
namespace {

// Six characters from the system's random source, as mkstemp would pick.
std::string randomPart() {
    static constexpr char kAlphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 6> bytes{};
    ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    std::string part;
    for (unsigned char b : bytes) part += kAlphabet[b % (sizeof kAlphabet - 1)];
    return part;
}

}  // namespace

Result<TempFile> TempFile::Create(std::string_view prefix, std::string_view suffix) {
    // _O_EXCL makes the name ours alone; a clash with an existing file only
    // means another try with fresh characters.
    for (int attempt = 0;; ++attempt) {
        std::string name = std::string(prefix) + randomPart() + std::string(suffix);
        int fd =
            ::_wopen(win::Widen(name).c_str(),
                     _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd >= 0) return TempFile(fd, std::move(name));
        if (errno != EEXIST || attempt >= 100) return Fail(SysError("open", name, errno));
    }
}

Result<TempFile> TempFile::CreateNamed(std::string path) {
    int fd =
        ::_wopen(win::Widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
    if (fd < 0) return Fail(SysError("open", path, errno));
    return TempFile(fd, std::move(path));
}

TempFile::TempFile(int descriptor, std::string path)
    : m_descriptor(descriptor), m_path(std::move(path)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)),
      m_path(std::move(other.m_path)),
      m_kept(std::exchange(other.m_kept, true)) {}

TempFile::~TempFile() {
    close();
    if (!m_kept && !m_path.empty()) ::DeleteFileW(win::Widen(m_path).c_str());
}

Status TempFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
        int n = ::_write(m_descriptor, bytes.data(), chunk);
        if (n < 0) return Fail(SysError("write", m_path, errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status TempFile::setPermissions(std::filesystem::perms permissions) {
    using std::filesystem::perms;
    // A file for its owner alone gets an access list of its own that names
    // the owner only and inherits nothing from its folder; anything wider
    // keeps the folder's list.
    if ((permissions & (perms::group_all | perms::others_all)) != perms::none) return {};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return Fail(SysError("chmod", m_path, win::LastErrno()));
    std::unique_ptr<void, decltype(&::LocalFree)> owner(descriptor, &::LocalFree);
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted);
    // By name: the open descriptor carries no right to change the list.
    std::wstring name = win::Widen(m_path);
    DWORD rc =
        ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, acl, nullptr);
    if (rc != ERROR_SUCCESS) return Fail(SysError("chmod", m_path, win::ErrnoOf(rc)));
    return {};
}

Status TempFile::sync() {
    if (::_commit(m_descriptor) != 0) return Fail(SysError("sync", m_path, errno));
    return {};
}

void TempFile::close() {
    if (m_descriptor >= 0) ::_close(std::exchange(m_descriptor, -1));
}

Status TempFile::replace(const std::filesystem::path& target) {
    // Windows renames no file that is still open without shared deletion.
    close();
    // One step, and on the disk before the call returns, so a crash leaves
    // either the old file or the new one.
    if (!::MoveFileExW(win::Widen(m_path).c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Fail(SysError("rename", win::Narrow(target.native()), win::LastErrno()));
    m_kept = true;
    return {};
}

}  // namespace velto::util
