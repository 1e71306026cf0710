// The content hash on POSIX systems: MD5 from OpenSSL's libcrypto.
#include "util/hash.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace velto::util {

struct Md5::Context {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Md5::Md5() : m_ctx(std::make_unique<Context>()) {
    if (!m_ctx->ctx || EVP_DigestInit_ex(m_ctx->ctx.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest unavailable");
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
    return fmt::format("{:02x}", fmt::join(digest, digest + len, ""));
}

}  // namespace velto::util
