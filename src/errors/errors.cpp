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

int Error::sysErrno() const {
    for (const Error* e = this; e; e = e->m_cause.get())
        if (e->m_errno != 0) return e->m_errno;
    return 0;
}

const std::string& Error::message() const {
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
    Error e(cause ? fmt::format("{}: {}", message, cause->text()) : message);
    if (cause) e.m_cause = std::make_shared<const Error>(std::move(*cause));
    e.m_user = UserPart{std::move(message), std::move(suggestion)};
    return e;
}

}  // namespace velto

namespace velto::errors {

Error NoTokenError() {
    return Error::User("No API token found", "Run 'velto auth login' to set up your API token");
}

Error InvalidTokenError(std::string_view token) {
    std::string message;
    if (!token.starts_with(kTokenPrefix))
        message = fmt::format("API tokens must start with '{}'", kTokenPrefix);
    else if (token.size() < kMinTokenLength)
        message = "API token is too short";
    else
        message = "Invalid API token format";
    return Error::User(std::move(message), "Get a valid API token from your VeltoDocs dashboard");
}

Error NoVeltoYamlError() {
    return Error::User("velto.yaml not found in current directory",
                       "Run 'velto docs init' to create a new VeltoDocs project");
}

Error VeltoYamlExistsError() {
    return Error::User("velto.yaml already exists in this directory",
                       "To reinitialize, delete the existing velto.yaml first");
}

Error DocsNotFoundError(std::string_view docsPath) {
    return Error::User(fmt::format("Documentation directory '{}' not found", docsPath),
                       "Create the directory or update the 'docsPath' in velto.yaml");
}

Error ServiceLockedError(std::string_view lockedBy, std::string_view expiresAt) {
    return Error::User(fmt::format("Service is locked by {} until {}", lockedBy, expiresAt),
                       "Wait for the lock to expire or use --force-lock to override");
}

Error InvalidConfigError(std::string_view field, std::string_view reason) {
    return Error::User(fmt::format("Invalid configuration: {} {}", field, reason),
                       fmt::format("Update the {} in velto.yaml", field));
}

void Print(const Error& err) {
    if (!err.isUserError()) {
        console::PrintError(err.text());
        return;
    }
    console::PrintError(err.message());
    if (!err.suggestion().empty()) console::PrintInfo(fmt::format("💡 {}", err.suggestion()));
}

}  // namespace velto::errors
