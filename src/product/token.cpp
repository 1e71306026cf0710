/*
 * Tests the prefix before the length, so "abc" gives NoPrefix, not TooShort.
 */
#include "product/token.hpp"

namespace velto::product {

TokenForm ReadTokenForm(std::string_view token) {
    if (!token.starts_with(kTokenPrefix)) return TokenForm::NoPrefix;
    if (token.size() < kMinTokenLength) return TokenForm::TooShort;
    return TokenForm::WellFormed;
}

}  // namespace velto::product
