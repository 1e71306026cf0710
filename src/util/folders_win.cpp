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

}  // namespace velto::util
