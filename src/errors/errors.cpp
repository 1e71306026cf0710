/*
 * Builds error values as a chain, where wrapping composes the outer text from the cause's text and
 * then moves the cause behind a shared pointer to const, so copies of an error share it.
 */
#include "errors/errors.hpp"

#include <fmt/format.h>

#include "console/console.hpp"

namespace velto {

Error::Error(std::string text) : m_text(std::move(text)) {}

const Error& Error::root() const {
    const Error* e = this;
    while (e->m_cause) e = e->m_cause.get();
    return *e;
}

// The outermost nonzero number wins: with 0, 5, 2 from the outside in, the result is 5.
int Error::sysErrno() const {
    for (const Error* e = this; e; e = e->m_cause.get())
        if (e->m_errno != 0) return e->m_errno;
    return 0;
}

const std::string& Error::message() const {
    // Static, so the returned reference stays valid after the call.
    static const std::string empty;
    return m_user ? m_user->message : empty;
}

const std::string& Error::suggestion() const {
    static const std::string empty;
    return m_user ? m_user->suggestion : empty;
}

Error Error::withErrno(int err) && {
    m_errno = err;
    return std::move(*this);
}

Error Error::Wrap(std::string_view prefix, Error cause) {
    // Must come before the move below, which gives up the cause.
    std::string text = fmt::format("{}: {}", prefix, cause.text());
    return WrapText(std::move(text), std::move(cause));
}

Error Error::WrapText(std::string text, Error cause) {
    Error e(std::move(text));
    e.m_cause = std::make_shared<const Error>(std::move(cause));
    return e;
}

Error Error::Flatten(std::string_view prefix, const Error& cause, std::string_view after) {
    return Error(fmt::format("{}: {}{}", prefix, cause.text(), after));
}

Error Error::User(std::string message, std::string suggestion, std::optional<Error> cause) {
    // Copies the message, since it is moved into the user part below.
    Error e(cause ? fmt::format("{}: {}", message, cause->text()) : message);
    if (cause) e.m_cause = std::make_shared<const Error>(std::move(*cause));
    e.m_user = UserPart{std::move(message), std::move(suggestion)};
    return e;
}

}  // namespace velto

namespace velto::errors {

void Print(const Error& err) {
    // Looks at the outermost error alone, so a wrapped user error prints its full text without a
    // suggestion.
    if (!err.isUserError()) {
        console::PrintError(err.text());
        return;
    }
    console::PrintError(err.message());
    if (!err.suggestion().empty()) console::PrintInfo(fmt::format("💡 {}", err.suggestion()));
}

}  // namespace velto::errors
