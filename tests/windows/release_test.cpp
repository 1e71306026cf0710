// What velto.exe carries for Windows itself, read the way Windows reads it:
// the version resource that Explorer's Properties and installers show, and
// the application manifest the loader applies before the program starts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The executable under test and the version it must carry, from the build.
const wchar_t* const kExe = L"" VELTO_EXE;
const std::wstring kVersion = L"" VELTO_VERSION;

std::wstring versionField(const std::vector<char>& info, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    if (!::VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(WindowsRelease, TheVersionResourceIsTheProjectsVersion) {
    DWORD size = ::GetFileVersionInfoSizeW(kExe, nullptr);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(kExe, 0, size, info.data()));

    struct Case {
        const wchar_t* field;
        std::wstring expected;
    } cases[] = {
        {L"ProductName", L"velto"},
        {L"ProductVersion", kVersion},
        {L"FileVersion", kVersion},
        {L"OriginalFilename", L"velto.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(versionField(info, c.field), c.expected) << c.field;
    EXPECT_FALSE(versionField(info, L"FileDescription").empty());

    // The numbers Windows compares, as "major.minor.patch".
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    std::wstring numbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                           std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                           std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(numbers, kVersion);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
}

// An activation context made from the executable's own manifest, as the
// loader makes it: a manifest Windows cannot parse, or one under another
// resource number, gives none.
TEST(WindowsRelease, TheManifestAsksForLongPathsUtf8AndTheNewestWindows) {
    ACTCTXW request{};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = kExe;
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = ::CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE)
        << "no manifest Windows can read, error " << ::GetLastError();

    struct Case {
        const wchar_t* ns;
        const wchar_t* setting;
        const wchar_t* expected;
    } cases[] = {
        {L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"longPathAware", L"true"},
        {L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage", L"UTF-8"},
    };
    for (const auto& c : cases) {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        EXPECT_TRUE(
            ::QueryActCtxSettingsW(0, context, c.ns, c.setting, value, std::size(value), &written))
            << c.setting;
        EXPECT_STREQ(value, c.expected) << c.setting;
    }

    // Windows 10 and 11 share one identifier. The layout of the elements
    // listed grew over Windows versions (Wine gives the newer one), so the
    // identifier is looked for among the bytes.
    const GUID windows10 = {
        0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    char listed[1024] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(::QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext,
                               listed, sizeof(listed), &written));
    const std::string_view bytes(listed, written);
    const std::string_view id(reinterpret_cast<const char*>(&windows10), sizeof(windows10));
    EXPECT_NE(bytes.find(id), std::string_view::npos) << "Windows 10 and 11 not named as supported";
    ::ReleaseActCtx(context);
}

}  // namespace
