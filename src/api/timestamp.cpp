#include <fmt/format.h>

#include <algorithm>

#include "api/decode.hpp"
#include "api/platform_text.hpp"
#include "api/records.hpp"
#include "util/time.hpp"

namespace velto::api {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// RFC 3339 can only write the years 0000 to 9999; instants beyond them are
// shown at the nearest end instead of overflowing the calendar arithmetic.
constexpr std::int64_t kFirstSecond = -62167219200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLastSecond = 253402300799;   // 9999-12-31T23:59:59Z

// An object form: the two integer keys, read only when both are integers
// (missing or null counts as 0); nullopt when the value does not fit the form
// or both numbers are 0.
std::optional<Timestamp> objectForm(json::Value value, std::string_view secondsKey,
                                    std::string_view nanosKey) {
    if (!value.json.is_object()) return std::nullopt;
    Timestamp t;
    for (auto [key, field] :
         {std::pair{secondsKey, &t.Seconds}, std::pair{nanosKey, &t.Nanoseconds}}) {
        auto member = json::Member(value, key);
        if (!member || member->isNull()) continue;
        auto number = json::IntegerOf(*member);
        if (!number) return std::nullopt;
        *field = *number;
    }
    if (t.Seconds == 0 && t.Nanoseconds == 0) return std::nullopt;
    return t;
}

std::optional<Timestamp> stringForm(json::Value value) {
    auto text = json::StringOf(value);
    if (!text) return std::nullopt;
    auto parsed = util::ParseRFC3339(*text);
    if (!parsed) return std::nullopt;
    return Timestamp{parsed->seconds, parsed->nanos};
}

}  // namespace

Result<Timestamp> DecodeTimestamp(json::Value value) {
    const std::string_view raw = json::RawText(value);
    if (raw == "{}" || raw == "null") return Timestamp{};
    if (auto t = objectForm(value, "seconds", "nanoseconds")) return *t;
    if (auto t = objectForm(value, "_seconds", "_nanoseconds")) return *t;
    if (auto t = stringForm(value)) return *t;
    if (auto seconds = json::IntegerOf(value)) return Timestamp{*seconds, 0};
    return Fail(fmt::format("unable to parse timestamp from JSON: {}", QuotePlatformText(raw)));
}

util::Time Timestamp::Time() const {
    std::int64_t carry = Nanoseconds / kNanosPerSecond;
    std::int64_t nanos = Nanoseconds % kNanosPerSecond;
    if (nanos < 0) {
        nanos += kNanosPerSecond;
        --carry;
    }
    std::int64_t seconds = 0;
    if (__builtin_add_overflow(Seconds, carry, &seconds))
        seconds = carry < 0 ? kFirstSecond : kLastSecond;
    seconds = std::clamp(seconds, kFirstSecond, kLastSecond);
    return util::InLocalZone(seconds, static_cast<std::int32_t>(nanos));
}

std::string Timestamp::String() const {
    return util::FormatRFC3339(Time());
}

}  // namespace velto::api
