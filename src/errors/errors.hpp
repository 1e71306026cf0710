#pragma once

// Errors are values. An Error carries the text the user would see, an optional
// cause (kept so callers can still inspect what went wrong underneath), an
// optional operating-system error number, and, for user errors, a message and
// a suggestion that the final report prints on two lines.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

class Error {
public:
    // Make a plain error with the given text.
    explicit Error(std::string text);

    // The full text of the error, as it is shown to the user.
    const std::string& text() const { return m_text; }
    // The wrapped cause, or null.
    const Error* cause() const { return m_cause.get(); }
    // The innermost error of the cause chain (this error when it has no cause).
    const Error& root() const;
    // The errno of an operating-system failure somewhere in the chain, or 0.
    int sysErrno() const;

    // True when this value itself (not a cause) is a user error.
    bool isUserError() const { return m_user.has_value(); }
    // The message and suggestion of a user error; empty when it is none.
    const std::string& message() const;
    const std::string& suggestion() const;

    // Attach an operating-system error number (used by util's system errors).
    Error withErrno(int err) &&;

    // Wrap: "prefix: cause text", the cause kept reachable.
    static Error Wrap(std::string_view prefix, Error cause);
    // Wrap with a caller-built text that already shows the cause where wanted.
    static Error WrapText(std::string text, Error cause);
    // Flatten: "prefix: cause text" followed by `after`, the cause dropped, so
    // a user error inside loses its message and suggestion.
    static Error Flatten(std::string_view prefix, const Error& cause, std::string_view after = {});
    // Make a user error: the text is the message (": cause" appended when a
    // cause is given), printed with its suggestion by errors::Print.
    static Error User(std::string message, std::string suggestion,
                      std::optional<Error> cause = std::nullopt);

private:
    struct UserPart {
        std::string message;
        std::string suggestion;
    };

    std::string m_text;
    std::shared_ptr<const Error> m_cause;
    std::optional<UserPart> m_user;
    int m_errno = 0;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// The shorthand for returning an error from a function that returns Result.
inline std::unexpected<Error> Fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}
inline std::unexpected<Error> Fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace velto

// The try family: evaluate an expression that returns a Result or a Status
// and return its error, unchanged, from the enclosing function (which returns
// a Result or a Status). VELTO_TRY declares `var` with the value.
#define VELTO_TRY(var, expr)                                                  \
    auto var##_try_ = (expr);                                                 \
    if (!var##_try_) return ::std::unexpected(std::move(var##_try_).error()); \
    auto var = std::move(*var##_try_)

#define VELTO_TRY_STATUS(expr)                                              \
    do {                                                                    \
        if (auto velto_try_status_ = (expr); !velto_try_status_)            \
            return ::std::unexpected(std::move(velto_try_status_).error()); \
    } while (0)

namespace velto::errors {

// Report an error at the end of a run: a user error prints its message as an
// error line and its suggestion (if any) as an information line; any other
// error prints its text as an error line.
void Print(const Error& err);

}  // namespace velto::errors
