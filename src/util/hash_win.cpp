// The content hash on Windows: MD5 from the system's CNG (bcrypt.dll), so the
// program carries no crypto library of its own (and the token digest,
// SHA-256, from the same place).
#include "util/hash.hpp"

// bcrypt.h needs the types of windows.h, so the order stays as written.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>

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

}  // namespace

struct Md5::Context {
    struct Destroy {
        void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
    };
    std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, Destroy> hash;
};

Md5::Md5(std::unique_ptr<Context> ctx) : m_ctx(std::move(ctx)) {}

Result<Md5> Md5::Create() {
    BCRYPT_ALG_HANDLE provider = md5Provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Without an object buffer CNG allocates the hash object itself.
    if (!provider || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        return Fail("MD5 digest unavailable");
    auto ctx = std::make_unique<Context>();
    ctx->hash.reset(hash);
    return Md5(std::move(ctx));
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

std::string ComputeSHA256String(std::string_view text) {
    // A token's digest is taken once a run: a provider of its own is cheap
    // enough, and closed on every way out.
    struct Provider {
        BCRYPT_ALG_HANDLE handle = nullptr;
        ~Provider() {
            if (handle) BCryptCloseAlgorithmProvider(handle, 0);
        }
    } provider;
    struct Hash {
        BCRYPT_HASH_HANDLE handle = nullptr;
        ~Hash() {
            if (handle) BCryptDestroyHash(handle);
        }
    } hash;
    if (text.size() > std::numeric_limits<ULONG>::max() ||
        !BCRYPT_SUCCESS(
            BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(provider.handle, &hash.handle, nullptr, 0, nullptr, 0, 0)))
        return {};
    std::array<unsigned char, 32> digest{};
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(text.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.handle, data, static_cast<ULONG>(text.size()), 0)) ||
        !BCRYPT_SUCCESS(
            BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        return {};
    return fmt::format("{:02x}", fmt::join(digest, ""));
}

}  // namespace velto::util
