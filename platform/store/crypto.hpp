#pragma once

// Secrets and identifiers: tokens are kept only as SHA-256 digests, and every
// identifier the server hands out comes from the operating system's CSPRNG.

#include <string>
#include <string_view>

namespace velto::platform {

// Return the SHA-256 digest of the bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);
// Return the SHA-256 digest of the bytes in base64, as a Content-Security-
// Policy names a script by its hash.
std::string Sha256Base64(std::string_view bytes);
// Return `bytes` random bytes from the CSPRNG as lower-case hex digits; throw
// std::runtime_error when the generator fails (nothing sane can follow).
std::string RandomHex(std::size_t bytes);
// Return a fresh API token: "velto_" and 32 random hex digits.
std::string NewToken();
// Return a fresh service id in the 8-4-4-4-12 form of a random UUID.
std::string NewServiceId();
// Return a short fingerprint of a token digest, safe to show: its first 8 digits.
std::string TokenFingerprint(std::string_view tokenDigest);

}  // namespace velto::platform
