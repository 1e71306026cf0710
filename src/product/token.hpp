#pragma once

// The form of an API token, as both the client and the stand-in platform
// check it before anything else is asked of a token: the product's prefix
// and a minimum length. Whether the platform accepts a well-formed token is
// for the platform to say.

#include <cstddef>
#include <string_view>

namespace velto::product {

// The prefix every API token starts with.
inline constexpr std::string_view kTokenPrefix = "velto_";
// The shortest length a well-formed token has.
inline constexpr std::size_t kMinTokenLength = 20;

// How a token text measures up to the form, the first fault first.
enum class TokenForm {
    WellFormed,
    NoPrefix,  // it does not start with kTokenPrefix
    TooShort,  // the prefix, but fewer than kMinTokenLength bytes in all
};
TokenForm ReadTokenForm(std::string_view token);

// Whether the text has the form of a token.
inline bool IsWellFormedToken(std::string_view token) {
    return ReadTokenForm(token) == TokenForm::WellFormed;
}

}  // namespace velto::product
