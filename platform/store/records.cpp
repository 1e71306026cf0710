#include "platform/store/records.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "platform/store/crypto.hpp"
#include "util/time.hpp"

namespace velto::platform {

std::string Identity::holderName() const {
    return org.name + " (token " + TokenFingerprint(tokenDigest) + ")";
}

std::int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatTime(std::int64_t unixSeconds) {
    return util::FormatRFC3339(util::Time{unixSeconds, 0, 0});
}

Json ToJson(const ServiceRow& s) {
    return {{"id", s.id},
            {"organizationId", s.organizationId},
            {"name", s.name},
            {"slug", s.slug},
            {"description", s.description},
            {"repository", s.repository},
            {"tags", s.tags},
            {"links", s.links},
            {"metadata", s.metadata},
            {"config", s.config},
            {"createdAt", FormatTime(s.createdAt)},
            {"updatedAt", FormatTime(s.updatedAt)}};
}

Json ToJson(const LockRow& l) {
    return {{"serviceId", l.serviceId},
            {"lockedBy", l.lockedBy},
            {"lockedAt", FormatTime(l.lockedAt)},
            {"expiresAt", FormatTime(l.expiresAt)},
            {"operation", l.operation}};
}

Json ToJson(const PageRow& p) {
    return {{"filePath", p.filePath}, {"title", p.title},
            {"order", p.order},       {"storageUrl", p.storageUrl},
            {"hash", p.hash},         {"updatedAt", FormatTime(p.updatedAt)}};
}

namespace {

// Whether a text needs no escaping in JSON: printable ASCII without quotes
// or backslashes. Looked at eight bytes at a time (the classic "has a byte
// below n" word tests), since nearly every byte of a page list passes here.
bool plainJsonText(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    auto below = [](std::uint64_t w, std::uint64_t n) { return (w - ones * n) & ~w & highs; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (((w & highs) | below(w, 0x20) | below(w ^ (ones * '"'), 1) |
             below(w ^ (ones * '\\'), 1)) != 0)
            return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
}

// `text` as a JSON string in nlohmann's spelling. Texts of printable ASCII
// need no escapes and are copied; anything else (escapes, UTF-8, bytes that
// are not UTF-8) goes through nlohmann so that the bytes stay its own.
void appendJsonString(std::string& out, std::string_view text) {
    if (!plainJsonText(text)) {
        out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

}  // namespace

void PageRowJson::append(std::string& out, const PageRow& p) {
    if (m_time.empty() || m_second != p.updatedAt) {
        m_time = FormatTime(p.updatedAt);
        m_second = p.updatedAt;
    }
    // Members in nlohmann's (sorted) order.
    out += R"({"filePath":)";
    appendJsonString(out, p.filePath);
    out += R"(,"hash":)";
    appendJsonString(out, p.hash);
    out += R"(,"order":)";
    out += fmt::format_int(p.order).str();
    out += R"(,"storageUrl":)";
    appendJsonString(out, p.storageUrl);
    out += R"(,"title":)";
    appendJsonString(out, p.title);
    out += R"(,"updatedAt":)";
    appendJsonString(out, m_time);
    out += '}';
}

Json ToJson(const AssetRow& a) {
    return {{"path", a.path},
            {"hash", a.hash},
            {"size", a.size},
            {"storageUrl", a.storageUrl},
            {"contentType", a.contentType},
            {"updatedAt", FormatTime(a.updatedAt)}};
}

Json ToJson(const ApiSpecRow& a) {
    return {{"filePath", a.filePath}, {"storageUrl", a.storageUrl},
            {"hash", a.hash},         {"size", a.size},
            {"format", a.format},     {"updatedAt", FormatTime(a.updatedAt)}};
}

}  // namespace velto::platform
