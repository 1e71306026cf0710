/*
 * Turns bytes into SHA-256 digests and random bytes into tokens and ids, using OpenSSL. Hex
 * results go through one helper, toHex, and a failure in OpenSSL is thrown rather than returned,
 * so callers never receive a partial value. No state is kept between calls here.
 */
#include "platform/store/crypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "product/token.hpp"

namespace velto::platform {
namespace {

// The high half of each byte comes first: 0x4F becomes "4f".
std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest unavailable");
    return toHex(digest, len);
}

std::string Sha256Base64(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest unavailable");
    // Room for the base64 text and the NUL that EVP_EncodeBlock adds: 32 digest bytes give 4 * 11
    // + 1 = 45. The function returns 44, without the NUL, and the resize cuts it off.
    std::string out(4 * ((len + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest,
                                  static_cast<int>(len));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string RandomHex(std::size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1)
        throw std::runtime_error("random number generator failed");
    return toHex(buf.data(), buf.size());
}

std::string NewToken() {
    return std::string(product::kTokenPrefix) + RandomHex(16);
}

std::string NewServiceId() {
    std::vector<unsigned char> b(16);
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
        throw std::runtime_error("random number generator failed");
    // The top four bits become 4 and the rest stay random: 0xA7 turns into 0x47. Below, 0xF3
    // likewise turns into 0xB3.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string hex = toHex(b.data(), b.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// Takes the digest, not the token itself; a shorter input comes back whole.
std::string TokenFingerprint(std::string_view tokenDigest) {
    return std::string(tokenDigest.substr(0, 8));
}

}  // namespace velto::platform
