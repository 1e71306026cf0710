/*
 * Parses scripted faults, hands them to matching requests, writes them out as answers, and keeps a
 * bounded log of requests. A fault goes from ParseFault into FaultTable::add, comes back from take
 * as a copy, and is written by AnswerWithFault, which does not itself wait out delayMs. The table
 * and the log each guard their contents with their own mutex. Both toJson methods build a separate
 * JSON value under that lock, so the caller can send it after the lock is gone.
 */
#include "platform/testing/hooks.hpp"

#include "platform/http/util.hpp"

namespace velto::platform {

Result<Fault> ParseFault(const Json& j) {
    VELTO_TRY(method, OptionalText(j, "method"));
    VELTO_TRY(prefix, RequiredText(j, "pathPrefix"));
    VELTO_TRY(status, OptionalInteger(j, "status"));
    VELTO_TRY(body, OptionalText(j, "body"));
    VELTO_TRY(type, OptionalText(j, "contentType"));
    VELTO_TRY(times, OptionalInteger(j, "times"));
    VELTO_TRY(delay, OptionalInteger(j, "delayMs"));
    VELTO_TRY(close, OptionalBool(j, "closeConnection"));
    VELTO_TRY(headers, OptionalObject(j, "headers"));
    std::int64_t statusCode = status.value_or(500);
    std::int64_t count = times.value_or(1);
    std::int64_t delayMs = delay.value_or(0);
    // Zero passes beside 100 to 599 because a Fault uses it for "no answer of its own"; 99 and 600
    // are refused.
    if (statusCode != 0 && (statusCode < 100 || statusCode > 599))
        return Fail("status out of range");
    // Zero must be refused: take counts down only values above zero, so a fault with 0 uses would
    // match forever, just like -1.
    if (count == 0 || count < -1 || count > 1000000) return Fail("times must be positive or -1");
    if (delayMs < 0 || delayMs > 600000) return Fail("delayMs out of range");
    Fault f;
    f.method = method.value_or("");
    f.pathPrefix = prefix;
    // The range checks ran on the 64-bit values, so narrowing to int here cannot change a number.
    f.status = static_cast<int>(statusCode);
    f.body = body.value_or(R"({"success":false,"error":"injected fault"})");
    f.contentType = type.value_or("application/json");
    f.times = static_cast<int>(count);
    f.delayMs = static_cast<int>(delayMs);
    f.closeConnection = close.value_or(false);
    if (headers) {
        for (const auto& [name, value] : headers->items()) {
            // This check must come before get_ref, which throws when the value is not a string.
            if (!value.is_string()) return Fail("header values must be texts");
            const auto& text = value.get_ref<const std::string&>();
            // A line break would let a test forge more headers than it meant.
            if (name.find_first_of("\r\n:") != std::string::npos ||
                text.find_first_of("\r\n") != std::string::npos)
                return Fail("header names and values must be one line");
            f.headers.emplace_back(name, text);
        }
    }
    return f;
}

namespace {

// Builds an object keyed by header name, so a name listed twice would show only its last value,
// although AnswerWithFault passes on each pair.
Json headersJson(const Fault& f) {
    Json out = Json::object();
    for (const auto& [name, value] : f.headers) out[name] = value;
    return out;
}

}  // namespace

void FaultTable::add(Fault f) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(std::move(f));
}

void FaultTable::clear() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

// Faults are tried in the order they were added, so a later one with the same match waits until
// the earlier is used up. With times 2, the first call leaves 1 and the second reaches 0 and
// erases the fault; -1 skips the countdown and stays.
std::optional<Fault> FaultTable::take(const std::string& method, const std::string& path) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->method.empty() && it->method != method) continue;
        if (!path.starts_with(it->pathPrefix)) continue;
        // Copied before the erase, which destroys the element and invalidates the iterator. The
        // copy still holds the count from before this use.
        Fault f = *it;
        if (it->times > 0 && --it->times == 0) m_faults.erase(it);
        return f;
    }
    return std::nullopt;
}

// Here times is the number of uses left, not the number first scripted. The fault's body and
// contentType are not listed.
Json FaultTable::toJson() {
    std::lock_guard lock(m_mutex);
    Json out = Json::array();
    for (const auto& f : m_faults)
        out.push_back({{"method", f.method},
                       {"pathPrefix", f.pathPrefix},
                       {"status", f.status},
                       {"times", f.times},
                       {"delayMs", f.delayMs},
                       {"closeConnection", f.closeConnection},
                       {"headers", headersJson(f)}});
    return out;
}

// RequestLog adds this number when an entry arrives and subtracts it when the entry leaves, so an
// entry must not change while it is in the log.
std::size_t RecordedRequest::bytes() const {
    std::size_t n = sizeof(RecordedRequest) + method.size() + path.size() + query.size() +
                    bodyHash.size() + (bodyText ? bodyText->size() : 0);
    for (const auto& [name, value] : headers.items())
        n += name.size() + (value.is_string() ? value.get_ref<const std::string&>().size() : 0);
    return n;
}

void RequestLog::add(RecordedRequest r) {
    std::lock_guard lock(m_mutex);
    // Counted before the move, which may leave r's texts empty.
    m_bytes += r.bytes();
    m_entries.push_back(std::move(r));
    // An entry larger than kMaxBytes pushes out all older ones and then itself. That leaves
    // m_bytes at 0 and ends the loop, so front is not called on an empty deque.
    while (m_entries.size() > kMaxEntries || m_bytes > kMaxBytes) {
        m_bytes -= m_entries.front().bytes();
        m_entries.pop_front();
    }
}

void RequestLog::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    // Must go to zero together with the entries; a leftover total would make add evict new
    // requests too early.
    m_bytes = 0;
}

Json RequestLog::toJson() {
    std::lock_guard lock(m_mutex);
    Json out = Json::array();
    for (const auto& r : m_entries) {
        Json j = {{"method", r.method},   {"path", r.path},         {"query", r.query},
                  {"headers", r.headers}, {"bodySize", r.bodySize}, {"bodyHash", r.bodyHash},
                  {"status", r.status}};
        // The key is left out, not null, when no body text was kept.
        if (r.bodyText) j["bodyText"] = *r.bodyText;
        out.push_back(std::move(j));
    }
    return out;
}

void AnswerWithFault(const Fault& f, httplib::Response& res) {
    res.status = f.status;
    for (const auto& [name, value] : f.headers) res.set_header(name, value);
    if (!f.closeConnection) {
        res.set_content(f.body, f.contentType.c_str());
        return;
    }
    // The server library gives no handle on the socket. A content provider
    // that fails at once makes it drop the connection after the headers, so
    // the client sees a response cut short: a transport failure.
    res.set_header("Connection", "close");
    // The promised length is 1024 more than the body, so it is above zero even for an empty body:
    // a 30-byte body promises 1054 bytes, and none are sent.
    res.set_content_provider(f.body.size() + 1024, f.contentType.c_str(),
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

}  // namespace velto::platform
