#include "util/hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

#include "util/input_file.hpp"
#include "util/interrupt.hpp"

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
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(len * 2, '0');
    for (unsigned int i = 0; i < len; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return out;
}

Result<std::string> ComputeFileHash(const std::filesystem::path& path) {
    auto file = InputFile::OpenRegular(path.string());
    if (!file) return Fail(std::move(file).error());

    Md5 md5;
    // 256 KiB keeps syscalls few without holding more than a chunk at a time.
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        // A large asset takes a while; an interrupt must not wait for it.
        if (InterruptRequested()) return Fail("interrupted");
        auto n = file->read(buffer);
        if (!n) return Fail(std::move(n).error());
        if (*n == 0) break;
        md5.update(std::string_view(buffer.data(), *n));
    }
    return md5.hexDigest();
}

std::string ComputeMD5String(std::string_view text) {
    Md5 md5;
    md5.update(text);
    return md5.hexDigest();
}

}  // namespace velto::util
