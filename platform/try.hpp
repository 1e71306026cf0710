#pragma once

#include <expected>
#include <utility>

// Declare `var` from a Result expression, or return its error from the
// enclosing function (which returns a Result or Status).
#define VELTO_PLATFORM_TRY(var, expr)                                               \
    auto var##_result_ = (expr);                                                    \
    if (!var##_result_) return ::std::unexpected(std::move(var##_result_).error()); \
    auto var = std::move(*var##_result_)
