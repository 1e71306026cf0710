#include <windows.h>

#include <shlobj.h>

#include <cstdlib>

#include "util/folders.hpp"

namespace velto::util {

// The user's profile folder, as the system's own programs find it: the
// USERPROFILE variable, else the shell's known folder.
Result<std::filesystem::path> HomeFolder() {
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile && *profile)
        return std::filesystem::path(profile);
    PWSTR known = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known)) && known) {
        std::filesystem::path folder(known);
        ::CoTaskMemFree(known);
        return folder;
    }
    ::CoTaskMemFree(known);
    return Fail("$HOME is not defined");
}

// Caches belong in the local (not roaming) application data, which is
// neither synchronised between machines nor backed up with the profile.
Result<std::filesystem::path> UserCacheFolder() {
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && *local)
        return std::filesystem::path(local);
    PWSTR known = nullptr;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known) {
        std::filesystem::path folder(known);
        ::CoTaskMemFree(known);
        return folder;
    }
    ::CoTaskMemFree(known);
    VELTO_TRY(home, HomeFolder());
    return home / "AppData" / "Local";
}

}  // namespace velto::util
