// The content hash on Windows: MD5 from the system's CNG (bcrypt.dll), so the
// program carries no crypto library of its own. Files are read through the C
// runtime's wide-character calls, which take any file name and report
// failures in errno just as the POSIX calls of the other build do.
#include "util/hash.hpp"

// bcrypt.h needs the types of windows.h, so the order stays as written.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <fcntl.h>
#include <fmt/format.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "util/sys_error.hpp"

namespace velto::util {
namespace {

// One MD5 provider for the process: opening it is the costly step, and CNG
// lets threads create their own hash objects from a shared provider.
BCRYPT_ALG_HANDLE md5Provider() {
    struct Provider {
        BCRYPT_ALG_HANDLE handle = nullptr;
        Provider() {
            if (!BCRYPT_SUCCESS(
                    BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
                handle = nullptr;
        }
        ~Provider() {
            if (handle) BCryptCloseAlgorithmProvider(handle, 0);
        }
        Provider(const Provider&) = delete;
        Provider& operator=(const Provider&) = delete;
    };
    static const Provider provider;
    return provider.handle;
}

// "op path: reason" with errno attached, in the words of util::SysError, whose
// source does not build for Windows yet.
Error fileError(std::string_view op, const std::filesystem::path& path, int err) {
    std::string reason = std::generic_category().message(err);
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return Error(fmt::format("{} {}: {}", op, path.string(), reason)).withErrno(err);
}

}  // namespace

struct Md5::Context {
    struct Destroy {
        void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
    };
    std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, Destroy> hash;
};

Md5::Md5() : m_ctx(std::make_unique<Context>()) {
    BCRYPT_ALG_HANDLE provider = md5Provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Without an object buffer CNG allocates the hash object itself.
    if (!provider || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("MD5 digest unavailable");
    m_ctx->hash.reset(hash);
}

Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::update(std::string_view bytes) {
    // CNG takes at most a ULONG's worth of bytes per call.
    while (!bytes.empty()) {
        auto n = static_cast<ULONG>(
            std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        BCryptHashData(m_ctx->hash.get(), data, n, 0);
        bytes.remove_prefix(n);
    }
}

std::string Md5::hexDigest() {
    std::array<unsigned char, 16> digest{};
    BCryptFinishHash(m_ctx->hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0);
    return fmt::format("{:02x}", fmt::join(digest, ""));
}

Result<std::string> ComputeFileHash(const std::filesystem::path& path) {
    // Binary mode: the C runtime would otherwise fold CR LF into LF and stop
    // at a Ctrl-Z, and the hash would no longer be the file's.
    int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) return Fail(fileError("open", path, errno));
    struct Closer {
        int fd;
        ~Closer() { ::_close(fd); }
    } closer{fd};

    Md5 md5;
    // 256 KiB keeps calls few without holding more than a chunk at a time.
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        int n = ::_read(fd, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) return Fail(fileError("read", path, errno));
        if (n == 0) break;
        md5.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    return md5.hexDigest();
}

}  // namespace velto::util
