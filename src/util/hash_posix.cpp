// The content hash on POSIX systems: MD5 from OpenSSL's libcrypto (and the
// token digest, SHA-256, from the same place).
#include "util/hash.hpp"

#include <openssl/evp.h>

namespace velto::util {

namespace {

// A digest as lower-case hex digits, written without formatting.
std::string hexOf(const unsigned char* digest, unsigned int len) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(2 * len, '0');
    for (unsigned int i = 0; i < len; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 0xf];
    }
    return hex;
}

// The MD5 implementation, fetched once: a digest begun with EVP_md5() makes
// OpenSSL look the implementation up again, under a lock, for every page.
const EVP_MD* md5Implementation() {
    struct Fetched {
        EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
        ~Fetched() { EVP_MD_free(md); }
    };
    static const Fetched fetched;
    return fetched.md ? fetched.md : EVP_md5();
}

}  // namespace

struct Md5::Context {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Md5::Md5(std::unique_ptr<Context> ctx) : m_ctx(std::move(ctx)) {}

Result<Md5> Md5::Create() {
    auto ctx = std::make_unique<Context>();
    if (!ctx->ctx || EVP_DigestInit_ex(ctx->ctx.get(), md5Implementation(), nullptr) != 1)
        return Fail("MD5 digest unavailable");
    return Md5(std::move(ctx));
}

Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::update(std::string_view bytes) {
    EVP_DigestUpdate(m_ctx->ctx.get(), bytes.data(), bytes.size());
}

std::string Md5::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(m_ctx->ctx.get(), digest, &len);
    return hexOf(digest, len);
}

std::string ComputeSHA256String(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1) return {};
    return hexOf(digest, len);
}

}  // namespace velto::util
