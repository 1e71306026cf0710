/*
 * Reads a request body once, building its size, digest and optional copy in the same pass, and
 * turns results into JSON answers with a "success" field. A handler takes the body through
 * consume() or readAll(), parses it with ParseJsonObject() and picks fields with the typed
 * getters, whose error texts name the field. The size, copy and digest describe the body only
 * after that one read, so they belong at the end of a request, after drain().
 */
#include "platform/http/util.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace velto::platform {
namespace {

constexpr int kMaxJsonDepth = 64;

// The declared body length, when the client gave a valid one.
std::optional<std::uint64_t> declaredLength(const httplib::Request& req) {
    // The whole header text must be a number: "12x" counts as no declared length, just like a
    // missing header.
    if (!req.has_header("Content-Length")) return std::nullopt;
    std::string text = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Error wrongType(const char* key, const char* type) {
    return Error(fmt::format("field \"{}\" must be {}", key, type));
}

// Shared by the typed getters, with three outcomes: an error for a wrong type, an empty optional
// for a missing or null field, and otherwise a copy of the value.
template <class Check>
Result<std::optional<Json>> optionalOf(const Json& obj, const char* key, const char* type,
                                       Check check) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!check(*it)) return Fail(wrongType(key, type));
    return *it;
}

// Whether JSON text nests deeper than the limit. Writing a value back out
// recurses once per level, so stored bodies must stay shallow.
bool nestsDeeperThan(std::string_view text, int limit) {
    // Counts brackets in the raw text without parsing it; those inside strings do not count. With
    // a limit of 2, "[[1]]" passes and "[[[1]]]" is stopped at its third bracket.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skip the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

BodyReader::BodyReader(const httplib::Request& req, const httplib::ContentReader* reader,
                       std::uint64_t limit)
    : m_req(req), m_reader(reader), m_limit(limit) {}

BodyStatus BodyReader::consume(const Sink& sink) {
    // A second read fails rather than giving an empty body, which a handler could take for what
    // the client sent.
    if (m_consumed || !m_md5) return BodyStatus::Broken;
    m_consumed = true;
    if (!m_reader) {
        // No body was expected, or the server library read it already.
        if (m_req.body.size() > m_limit) return BodyStatus::TooLarge;
        m_size = m_req.body.size();
        m_md5->update(m_req.body);
        // The sink is not called at all for an empty body.
        return m_req.body.empty() || sink(m_req.body) ? BodyStatus::Ok : BodyStatus::Refused;
    }
    // A body without a valid declared length passes here, and the running count below enforces the
    // limit instead.
    if (declaredLength(m_req).value_or(0) > m_limit) {
        // Refused unread, at once: the client may not even send it before an
        // answer, and reading it through only to drop it takes as long as it
        // takes to arrive.
        m_leftUnread = true;
        return BodyStatus::TooLarge;
    }
    bool tooLarge = false;
    bool refused = false;
    bool ok = (*m_reader)([&](const char* data, std::size_t len) {
        m_size += len;
        if (m_size > m_limit) {
            tooLarge = true;
            return false;
        }
        std::string_view chunk(data, len);
        m_md5->update(chunk);
        // Once the total passes the capture limit nothing more is kept. With a limit of 10 and two
        // chunks of 6 bytes, the copy stops at 6 while the size reaches 12, and captured() gives
        // nothing rather than the first part.
        if (m_size <= m_captureLimit) m_capture.append(chunk);
        if (!sink(chunk)) {
            refused = true;
            return false;
        }
        return true;
    });
    // The reader reports failure also when the callback stopped it, so this covers a body over the
    // limit, a refusing sink and a broken connection alike.
    m_leftUnread = !ok;
    if (tooLarge) return BodyStatus::TooLarge;
    if (refused) return BodyStatus::Refused;
    return ok ? BodyStatus::Ok : BodyStatus::Broken;
}

std::optional<std::string> BodyReader::captured() const {
    if (m_size > m_captureLimit) return std::nullopt;
    if (!m_reader) return m_req.body;
    return m_capture;
}

BodyStatus BodyReader::readAll(std::string& out, std::uint64_t limit) {
    // Only ever lowers the limit, so a handler cannot read more than the reader was built to
    // allow. The text is appended to `out`, which may hold part of a body when the status is not
    // Ok.
    m_limit = std::min(m_limit, limit);
    return consume([&](std::string_view chunk) {
        out.append(chunk);
        return true;
    });
}

const std::string& BodyReader::hexDigest() {
    // The first call fixes the digest for good, so it must come after the read.
    if (!m_digest) m_digest = m_md5 ? m_md5->hexDigest() : std::string();
    return *m_digest;
}

void BodyReader::drain() {
    if (!m_consumed) consume([](std::string_view) { return true; });
}

void SendJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    // Invalid UTF-8 in a string is written as the replacement character; the default handler would
    // throw instead.
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void SendOk(httplib::Response& res, Json payload, int status) {
    payload["success"] = true;
    SendJson(res, status, payload);
}

// Lets the JSON library escape the key, then cuts the tail off: {"rows":null} loses its last five
// characters, and the list opens after {"rows":
OkRows::OkRows(std::string_view key) : m_body(Json::object({{std::string(key), nullptr}}).dump()) {
    m_body.resize(m_body.size() - std::string_view("null}").size());
    m_body += '[';
    // Rows run to a few hundred bytes and a large service has tens of
    // thousands: start with room for a good share of them (room never
    // written costs no memory).
    m_body.reserve(std::size_t{4} << 20);
}

std::string& OkRows::next() {
    if (!m_empty) m_body += ',';
    m_empty = false;
    return m_body;
}

// Callable only on an expiring object, because the body is moved out and no row can follow.
void OkRows::send(httplib::Response& res) && {
    m_body += R"(],"success":true})";
    res.status = 200;
    // set_content would copy the body; it is handed over instead.
    res.body = std::move(m_body);
    // set_header adds to the headers rather than replacing, so an earlier type would be sent as
    // well.
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", "application/json");
}

void SendError(httplib::Response& res, int status, std::string_view text, Json extra) {
    // Set after the caller's fields, so `extra` cannot override "success" or "error".
    extra["success"] = false;
    extra["error"] = std::string(text);
    SendJson(res, status, extra);
}

void SendBodyFailure(httplib::Response& res, BodyStatus status) {
    if (status == BodyStatus::TooLarge)
        SendError(res, 413, "request body too large");
    else
        SendError(res, 400, "request body could not be read");
}

Result<Json> ParseJsonObject(std::string_view text) {
    // Checked before parsing, so a body that nests too deeply is refused without a document tree
    // being built for it.
    if (nestsDeeperThan(text, kMaxJsonDepth)) return Fail("JSON body nests too deeply");
    // With exceptions off, malformed text comes back as a discarded value.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return Fail("malformed JSON body");
    if (!value.is_object()) return Fail("JSON body must be an object");
    return value;
}

Result<std::optional<std::string>> OptionalText(const Json& obj, const char* key) {
    auto v = optionalOf(obj, key, "a string", [](const Json& j) { return j.is_string(); });
    if (!v) return Fail(v.error());
    if (!*v) return std::nullopt;
    return (*v)->get<std::string>();
}

Result<std::string> RequiredText(const Json& obj, const char* key) {
    auto v = OptionalText(obj, key);
    if (!v) return Fail(v.error());
    // An explicit null counts as missing too, while an empty string is accepted as a value.
    if (!*v) return Fail(fmt::format("missing field \"{}\"", key));
    return **v;
}

Result<std::optional<std::int64_t>> OptionalInteger(const Json& obj, const char* key) {
    auto v = optionalOf(obj, key, "an integer", [](const Json& j) {
        // Values above INT64_MAX are held as unsigned and would turn negative in the conversion
        // below, so 9223372036854775808 is refused. A number written as 5.0 is a float and is
        // refused as well.
        return j.is_number_integer() &&
               (j.is_number_unsigned() ? j.get<std::uint64_t>() <= INT64_MAX : true);
    });
    if (!v) return Fail(v.error());
    if (!*v) return std::nullopt;
    return (*v)->get<std::int64_t>();
}

Result<std::optional<bool>> OptionalBool(const Json& obj, const char* key) {
    auto v = optionalOf(obj, key, "a boolean", [](const Json& j) { return j.is_boolean(); });
    if (!v) return Fail(v.error());
    if (!*v) return std::nullopt;
    return (*v)->get<bool>();
}

Result<std::optional<Json>> OptionalArray(const Json& obj, const char* key) {
    return optionalOf(obj, key, "a list", [](const Json& j) { return j.is_array(); });
}

Result<std::optional<Json>> OptionalObject(const Json& obj, const char* key) {
    return optionalOf(obj, key, "an object", [](const Json& j) { return j.is_object(); });
}

std::vector<std::string> QueryValues(const httplib::Request& req, std::string_view key) {
    std::vector<std::string> out;
    auto q = req.target.find('?');
    if (q == std::string::npos) return out;
    std::string_view query = std::string_view(req.target).substr(q + 1);
    // Pairs are split before they are decoded, so an escaped "&" or "=" stays inside its value.
    // For "a=1&a=2&b", the key "a" gives "1" and "2", and "b" gives one empty string.
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        auto eq = pair.find('=');
        std::string name = httplib::detail::decode_url(std::string(pair.substr(0, eq)), true);
        if (name != key) continue;
        out.push_back(eq == std::string_view::npos
                          ? std::string()
                          : httplib::detail::decode_url(std::string(pair.substr(eq + 1)), true));
    }
    return out;
}

// A parameter given without a value reads as an empty string, which is distinct from an absent
// one.
std::optional<std::string> QueryValue(const httplib::Request& req, std::string_view key) {
    auto values = QueryValues(req, key);
    if (values.empty()) return std::nullopt;
    return values.front();
}

}  // namespace velto::platform
