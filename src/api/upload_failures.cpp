/*
 * Sorts each reported upload failure by whether an interrupt has been requested at that moment,
 * then folds the listed text and the stopped count into at most one error. The stopped line
 * doubles as a marker: StoppedUploads finds it again by the same prefix and suffix that
 * stoppedLine writes, so its wording has to change in one place for both.
 */
#include "api/upload_failures.hpp"

#include <fmt/format.h>

#include "util/interrupt.hpp"

namespace velto::api {
namespace {

constexpr std::string_view kStoppedPrefix = "interrupted: ";
constexpr std::string_view kStoppedSuffix = " uploads stopped";

std::string stoppedLine(int stopped) {
    return fmt::format("{}{}{}", kStoppedPrefix, stopped, kStoppedSuffix);
}

}  // namespace

void UploadFailures::add(std::string_view text) {
    if (util::InterruptRequested()) {
        ++m_stopped;
        return;
    }
    m_listed += text;
    m_listed += '\n';
}

std::optional<Error> UploadFailures::error(std::string_view heading) const {
    if (m_listed.empty() && m_stopped == 0) return std::nullopt;
    // A user error without a suggestion: its message is printed as it is,
    // once, however it was wrapped on the way up.
    if (m_listed.empty()) return Error::User(stoppedLine(m_stopped), "");
    std::string text = fmt::format("{}{}", heading, m_listed);
    if (m_stopped > 0) text += stoppedLine(m_stopped) + "\n";
    return Error(std::move(text));
}

const Error* StoppedUploads(const Error& error) {
    for (const Error* e = &error; e != nullptr; e = e->cause()) {
        // Mirrors what error() builds when nothing is listed: a user error with an empty
        // suggestion.
        if (!e->isUserError() || !e->suggestion().empty()) continue;
        std::string_view message = e->message();
        if (message.starts_with(kStoppedPrefix) && message.ends_with(kStoppedSuffix)) return e;
    }
    return nullptr;
}

}  // namespace velto::api
