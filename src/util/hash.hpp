#pragma once

// The content hash: MD5 written as 32 lower-case hexadecimal digits. The
// platform's records carry the same form, and comparisons are exact text
// comparisons, so this form is part of the wire protocol.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "errors/errors.hpp"
#include "util/path_text.hpp"

namespace velto::util {

// A streaming MD5 digest; feed it chunks, then take the hex text once.
class Md5 {
public:
    // Start a digest; fail with "MD5 digest unavailable" when the system's
    // crypto library refuses MD5 (a FIPS-only OpenSSL, say), so that callers,
    // worker threads among them, get a value rather than an exception.
    static Result<Md5> Create();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;

    void update(std::string_view bytes);
    // Finish the digest and return it as 32 lower-case hex digits.
    std::string hexDigest();

private:
    struct Context;
    explicit Md5(std::unique_ptr<Context> ctx);
    std::unique_ptr<Context> m_ctx;
};

// Hash a file's bytes, read in chunks (constant memory for any size). Only a
// regular file is opened: anything else fails with "read <path>: not a
// regular file" (or "is a directory"); fail with the open or read failure
// unchanged, or with "interrupted" once the user has asked the run to stop.
Result<std::string> ComputeFileHash(const PathInput& path);
// Hash a text's bytes; fail as Md5::Create does.
Result<std::string> ComputeMD5String(std::string_view text);
// The SHA-256 of a text's bytes as 64 lower-case hex digits, or "" when the
// system offers no SHA-256. Not a content hash: the platform names a token by
// the start of this digest, which is safe to show where the token is not.
std::string ComputeSHA256String(std::string_view text);

}  // namespace velto::util
