#include "api/transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>

#include "api/json_read.hpp"
#include "console/escape.hpp"
#include "util/interrupt.hpp"
#include "util/text.hpp"

namespace velto::api {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;
// Idle connections the shared cache keeps for the next request. libcurl's
// default of 5 is below the uploads in flight at once (kMaxConcurrentUploads):
// each upload beyond it that ended closed a connection, and the next one made
// a new one, a TCP handshake (and a TLS one) every few files.
constexpr long kCachedConnections = 32;

// The process-wide share handle: connection cache, DNS cache and TLS sessions
// shared by every request, so concurrent uploads reuse connections. libcurl
// asks us to lock each kind of shared data; one mutex per kind.
class CurlShare {
public:
    CurlShare() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_share = curl_share_init();
        if (!m_share) return;
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~CurlShare() {
        if (m_share) curl_share_cleanup(m_share);
        curl_global_cleanup();
    }
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    CURLSH* get() const { return m_share; }

    static CurlShare& instance() {
        static CurlShare share;
        return share;
    }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CurlShare*>(self)->m_locks[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CurlShare*>(self)->m_locks[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    CURLSH* m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A curl header list, freed with its owner.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(m_list); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    bool append(const std::string& line) {
        curl_slist* next = curl_slist_append(m_list, line.c_str());
        if (!next) return false;
        m_list = next;
        return true;
    }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// A parsed URL, freed with its owner.
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// One part of a parsed URL ("" when absent), the port with its scheme's
// default filled in.
std::string urlPart(CURLU* url, CURLUPart what) {
    char* part = nullptr;
    unsigned flags = what == CURLUPART_PORT ? CURLU_DEFAULT_PORT : 0;
    if (curl_url_get(url, what, &part, flags) != CURLUE_OK || !part) return {};
    std::string out(part);
    curl_free(part);
    return out;
}

UrlHandle parseURL(const std::string& url) {
    UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return nullptr;
    return u;
}

// `location` (absolute or relative) resolved against `base`, or the location
// unchanged when it does not resolve.
std::string resolveURL(const std::string& base, std::string_view location) {
    UrlHandle u = parseURL(base);
    std::string target(location);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK) return target;
    return urlPart(u.get(), CURLUPART_URL);
}

bool equalFold(std::string_view a, std::string_view b) {
    return util::ToLowerAscii(a) == util::ToLowerAscii(b);
}

// "256 MiB", "64 KiB" or "1000 bytes": the cap as the error names it.
std::string describeSize(std::size_t bytes) {
    if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0)
        return fmt::format("{} MiB", bytes >> 20);
    if (bytes != 0 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
    return fmt::format("{} bytes", bytes);
}

// "5 min", "10 s" or "300 ms".
std::string describeDuration(std::chrono::milliseconds d) {
    auto ms = d.count();
    if (ms != 0 && ms % 60000 == 0) return fmt::format("{} min", ms / 60000);
    if (ms != 0 && ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
    return fmt::format("{} ms", ms);
}

// Why a transfer was stopped by one of our own callbacks.
enum class Stop {
    None,
    Interrupted,      // a cancellable request, after an interrupt
    LateAfterSignal,  // a clean-up request still running too long after one
    AnswerLate,       // an upload's answer did not come within the deadline
    TooLarge,         // the answer passed the size cap
    Redirect,         // a redirect to another host
    Resend,           // the library would send a request that must go once again
};

// Sets the options of one easy handle and keeps the first one libcurl
// refused. An option this libcurl does not know (the protocol restriction on
// an older one, say) must fail the request rather than silently not apply.
class EasyOptions {
public:
    explicit EasyOptions(CURL* handle) : m_handle(handle) {}

    template <class T>
    void set(CURLoption option, const char* name, T value) {
        if (m_failure) return;
        if (CURLcode code = curl_easy_setopt(m_handle, option, value); code != CURLE_OK)
            m_failure = fmt::format("cannot set {}: {}", name, curl_easy_strerror(code));
    }
    // The refusal, naming the option, or none.
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    CURL* m_handle;
    std::optional<std::string> m_failure;
};

// Set an option under its own name, so a refusal says which one it was.
#define VELTO_SET_OPTION(options, option, value) (options).set(option, #option, value)

// State the callbacks of one transfer share with Perform.
struct Transfer {
    const Request* request = nullptr;
    const Limits* limits = nullptr;
    Response response;
    std::string currentURL;  // where the request now goes, redirects included
    long headerStatus = 0;   // status of the answer whose headers are arriving
    bool bodyPhase = false;  // the final answer's headers have all arrived
    Stop stop = Stop::None;
    std::string refusedRedirect;  // where a refused redirect pointed
    std::optional<Clock::time_point> interruptSeen;
    std::optional<Clock::time_point> fileSent;  // when the whole file body was sent
    bool writeFailed = false;
    std::uint64_t announcedLength = 0;  // the answer's Content-Length, 0 when none
    std::int64_t sent = 0;              // bytes of the file body handed to libcurl
    std::optional<Error> sourceError;
    int requestsStarted = 0;  // requests about to go out, redirects included
    int redirectsFollowed = 0;
};

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (size * count > t->limits->maxAnswerBytes - t->response.body.size()) {
        t->stop = Stop::TooLarge;
        return 0;
    }
    try {
        // A body whose length was announced is received into room for all
        // of it, and for the JSON reader's padding so it is parsed where it
        // lies: a large list is megabytes, and growing step by step would
        // copy it again and again. What is set aside on the answer's word
        // alone is bounded well below the cap; a longer body grows as usual.
        constexpr std::uint64_t kMaxReservedAhead = std::uint64_t{64} << 20;
        if (t->response.body.empty() && t->announcedLength > 0)
            t->response.body.reserve(
                std::min({t->announcedLength, std::uint64_t{t->limits->maxAnswerBytes},
                          kMaxReservedAhead}) +
                json::Document::kPadding);
        t->response.body.append(data, size * count);
    } catch (const std::bad_alloc&) {
        t->writeFailed = true;
        return 0;
    }
    return size * count;
}

// The status code of a status line such as "HTTP/1.1 200 OK".
long statusOf(std::string_view line) {
    long status = 0;
    auto i = line.find(' ');
    if (i == line.npos) return 0;
    for (++i; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        status = status * 10 + (line[i] - '0');
    return status;
}

// The value of a header line with this name (lower case, with its colon),
// or none for other lines.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
    if (line.size() < name.size() || !equalFold(line.substr(0, name.size()), name))
        return std::nullopt;
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    return line;
}

bool isFollowedRedirect(long status) {
    return status >= 300 && status <= 399 && status != 304;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->bodyPhase = false;
        // Only the final answer's Retry-After counts.
        t->response.retryAfter.clear();
        t->response.etag.clear();
        t->announcedLength = 0;
        t->headerStatus = statusOf(line);
    } else if (line == "\r\n" || line == "\n") {
        // Interim answers (100 Continue) are followed by the real one.
        t->bodyPhase = t->headerStatus >= 200;
    } else if (auto retryAfter = headerValue(line, "retry-after:")) {
        t->response.retryAfter = std::string(*retryAfter);
    } else if (auto etag = headerValue(line, "etag:")) {
        t->response.etag = std::string(*etag);
    } else if (auto length = headerValue(line, "content-length:")) {
        std::uint64_t value = 0;
        auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
        t->announcedLength =
            ec == std::errc() && end == length->data() + length->size() ? value : 0;
    } else if (auto location = headerValue(line, "location:");
               location && isFollowedRedirect(t->headerStatus)) {
        // libcurl follows once this answer ends; refuse before it does.
        std::string target = resolveURL(t->currentURL, *location);
        if (!RedirectAllowed(t->currentURL, target)) {
            t->stop = Stop::Redirect;
            t->refusedRedirect = std::move(target);
            return 0;
        }
        t->currentURL = std::move(target);
        ++t->redirectsFollowed;
    }
    return size * count;
}

// Called before each request goes out on a connection: the first, each one
// after a redirect, and each copy libcurl sends again by itself when a
// reused connection closed before any answer (it then opens a fresh one).
// That copy is refused for a request that must not arrive twice: the first
// one may well have been acted on, only its answer is missing.
int onRequestStart(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->request->repeatable && t->requestsStarted > t->redirectsFollowed) {
        t->stop = Stop::Resend;
        t->bodyPhase = false;  // no answer to this copy: the send failed
        return CURL_PREREQFUNC_ABORT;
    }
    ++t->requestsStarted;
    return CURL_PREREQFUNC_OK;
}

// Stop a transfer on an interrupt, or a clean-up request that an interrupt
// has made urgent once it has had its time, or an upload whose answer keeps
// the program waiting past the deadline after the file went out.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = Clock::now();
    if (util::InterruptRequested()) {
        if (t->request->cancellable) {
            t->stop = Stop::Interrupted;
            return 1;
        }
        if (!t->interruptSeen) t->interruptSeen = now;
        if (now - *t->interruptSeen >= t->limits->afterInterrupt) {
            t->stop = Stop::LateAfterSignal;
            return 1;
        }
    }
    if (t->request->file && uploadTotal > 0 && uploaded >= uploadTotal) {
        if (!t->fileSent) t->fileSent = now;
        if (now - *t->fileSent >= t->limits->deadline) {
            t->stop = Stop::AnswerLate;
            return 1;
        }
    }
    return 0;
}

std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const FileBody& body = *t->request->file;
    std::int64_t remaining = body.size - t->sent;
    std::size_t want = size * count;
    if (remaining <= 0) return 0;
    if (static_cast<std::int64_t>(want) > remaining) want = static_cast<std::size_t>(remaining);
    auto n = body.file->read(std::span<char>(buffer, want));
    if (!n) {
        t->sourceError = std::move(n).error();
        return CURL_READFUNC_ABORT;
    }
    t->sent += static_cast<std::int64_t>(*n);
    return *n;
}

// libcurl rewinds the body when a redirect or an authentication round needs it
// sent again.
int onSeek(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<Transfer*>(user);
    if (origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    if (!t->request->file->file->seek(offset)) return CURL_SEEKFUNC_FAIL;
    t->sent = offset;
    return CURL_SEEKFUNC_OK;
}

TransportFailure failure(FailureStage stage, std::string text) {
    return TransportFailure{stage, 0, Error(std::move(text)), false};
}

// A header value must not carry line breaks: they would smuggle extra headers.
bool validHeaderValue(std::string_view value) {
    for (char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

std::optional<TransportFailure> setHeaders(const Request& request, HeaderList& headers) {
    if (!validHeaderValue(request.token))
        return failure(FailureStage::Send, "invalid header field value for \"Authorization\"");
    bool ok = headers.append(fmt::format("Authorization: Bearer {}", request.token));
    if (!request.contentType.empty())
        ok = ok && headers.append(fmt::format("Content-Type: {}", request.contentType));
    // A validator from a file we keep: one that could smuggle a header is
    // simply not sent.
    if (!request.ifNoneMatch.empty() && validHeaderValue(request.ifNoneMatch))
        ok = ok && headers.append(fmt::format("If-None-Match: {}", request.ifNoneMatch));
    // An empty "Expect:" stops libcurl from asking for 100-continue before a
    // body, which would stall uploads on servers that never answer it.
    ok = ok && headers.append("Expect:");
    if (!ok) return failure(FailureStage::Create, "out of memory");
    return std::nullopt;
}

void setMethodAndBody(EasyOptions& options, const Request& request, Transfer& transfer) {
    if (request.file) {
        VELTO_SET_OPTION(options, CURLOPT_POST, 1L);
        VELTO_SET_OPTION(options, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.file->size));
        VELTO_SET_OPTION(options, CURLOPT_READFUNCTION, &onRead);
        VELTO_SET_OPTION(options, CURLOPT_READDATA, &transfer);
        VELTO_SET_OPTION(options, CURLOPT_SEEKFUNCTION, &onSeek);
        VELTO_SET_OPTION(options, CURLOPT_SEEKDATA, &transfer);
    } else if (request.body) {
        VELTO_SET_OPTION(options, CURLOPT_POST, 1L);
        VELTO_SET_OPTION(options, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        VELTO_SET_OPTION(options, CURLOPT_POSTFIELDS, request.body->data());
    } else {
        VELTO_SET_OPTION(options, CURLOPT_HTTPGET, 1L);
    }
    if (request.method != "GET" && request.method != "POST") {
        // libcurl copies string options, so a temporary is enough.
        std::string method(request.method);
        VELTO_SET_OPTION(options, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// The time the whole exchange may take, or 0 for none: uploads are bounded
// by the stall guard while they send and by onProgress after that.
long totalTimeoutMs(const Request& request, const Limits& limits) {
    if (request.file) return 0;
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(limits.deadline.count(), 1));
}

void setTransportOptions(EasyOptions& options, Transfer& transfer, char* errorBuffer) {
    const Limits& limits = *transfer.limits;
    VELTO_SET_OPTION(options, CURLOPT_SHARE, CurlShare::instance().get());
    VELTO_SET_OPTION(options, CURLOPT_NOSIGNAL, 1L);
    VELTO_SET_OPTION(options, CURLOPT_MAXCONNECTS, kCachedConnections);
    VELTO_SET_OPTION(options, CURLOPT_ERRORBUFFER, errorBuffer);
    VELTO_SET_OPTION(options, CURLOPT_PROTOCOLS_STR, "http,https");
    VELTO_SET_OPTION(options, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    VELTO_SET_OPTION(options, CURLOPT_FOLLOWLOCATION, 1L);
    VELTO_SET_OPTION(options, CURLOPT_MAXREDIRS, kMaxRedirects);
    // onHeader lets only same-host redirects through, so the token may go
    // along; libcurl alone would drop it on the http-to-https upgrade.
    VELTO_SET_OPTION(options, CURLOPT_UNRESTRICTED_AUTH, 1L);
    VELTO_SET_OPTION(options, CURLOPT_SSL_VERIFYPEER, 1L);
    VELTO_SET_OPTION(options, CURLOPT_SSL_VERIFYHOST, 2L);
    VELTO_SET_OPTION(options, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    VELTO_SET_OPTION(options, CURLOPT_TIMEOUT_MS, totalTimeoutMs(*transfer.request, limits));
    VELTO_SET_OPTION(options, CURLOPT_LOW_SPEED_LIMIT, limits.stallMinRate);
    VELTO_SET_OPTION(options, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(limits.stallWindow.count()));
    VELTO_SET_OPTION(options, CURLOPT_WRITEFUNCTION, &onWrite);
    VELTO_SET_OPTION(options, CURLOPT_WRITEDATA, &transfer);
    VELTO_SET_OPTION(options, CURLOPT_HEADERFUNCTION, &onHeader);
    VELTO_SET_OPTION(options, CURLOPT_HEADERDATA, &transfer);
    VELTO_SET_OPTION(options, CURLOPT_NOPROGRESS, 0L);
    VELTO_SET_OPTION(options, CURLOPT_XFERINFOFUNCTION, &onProgress);
    VELTO_SET_OPTION(options, CURLOPT_XFERINFODATA, &transfer);
    VELTO_SET_OPTION(options, CURLOPT_PREREQFUNCTION, &onRequestStart);
    VELTO_SET_OPTION(options, CURLOPT_PREREQDATA, &transfer);
    if (!transfer.request->repeatable) {
        // libcurl sends a request again by itself only when it went out on a
        // reused connection that closed without a word. A fresh connection
        // gives it no reason to, and one closed after the exchange leaves
        // nothing to reuse for a redirect's request either; onRequestStart
        // refuses a copy that would still go out. Other requests share the
        // connections as before.
        VELTO_SET_OPTION(options, CURLOPT_FRESH_CONNECT, 1L);
        VELTO_SET_OPTION(options, CURLOPT_FORBID_REUSE, 1L);
    }
}

// Errors that can only happen while the answer's body is coming in.
bool isBodyError(CURLcode code) {
    switch (code) {
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_WRITE_ERROR:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP2:
        case CURLE_ABORTED_BY_CALLBACK:
            return true;
        default:
            return false;
    }
}

// Our own words for a transfer one of our callbacks stopped, or "" for none.
std::string stopText(const Transfer& t) {
    const Limits& limits = *t.limits;
    switch (t.stop) {
        case Stop::None:
            return {};
        case Stop::Interrupted:
            return "interrupted";
        case Stop::LateAfterSignal:
            return fmt::format("no answer within {} of the interrupt",
                               describeDuration(limits.afterInterrupt));
        case Stop::AnswerLate:
            return fmt::format("no answer within {} of sending the file",
                               describeDuration(limits.deadline));
        case Stop::TooLarge:
            return fmt::format("the answer is larger than the {} limit",
                               describeSize(limits.maxAnswerBytes));
        case Stop::Redirect:
            return fmt::format("refused to follow a redirect to another host: {}",
                               console::EscapeControls(t.refusedRedirect));
        case Stop::Resend:
            return "the connection closed before an answer came";
    }
    return {};
}

// Failures of the network or of a stalled peer, which may pass; our own
// stops other than a late answer are decisions, not accidents.
bool isTransient(CURLcode code, Stop stop) {
    if (stop == Stop::AnswerLate) return true;
    if (stop != Stop::None) return false;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

TransportFailure classify(CURL* h, CURLcode code, const Transfer& t, const char* errorBuffer) {
    if (t.sourceError) return TransportFailure{FailureStage::Source, 0, *t.sourceError, false};
    const bool transient = isTransient(code, t.stop);
    const bool answerLost = t.requestsStarted > 0 && t.stop != Stop::Redirect;
    std::string text = stopText(t);
    if (text.empty()) text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    if (t.bodyPhase && isBodyError(code)) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return TransportFailure{FailureStage::Read, status, Error(std::move(text)), transient,
                                answerLost};
    }
    return TransportFailure{FailureStage::Send, 0, Error(std::move(text)), transient, answerLost};
}

}  // namespace

Status ParseURL(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return Fail("out of memory");
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    curl_url_cleanup(u);
    if (rc != CURLUE_OK)
        return Fail(fmt::format("invalid URL \"{}\": {}", url, curl_url_strerror(rc)));
    return {};
}

std::optional<std::chrono::milliseconds> ParseRetryAfter(
    std::string_view value, std::chrono::system_clock::time_point now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Anything past a day is as good as "too long"; the caller caps it anyway.
        if (value.size() > 6) return std::chrono::hours(24);
        long seconds = 0;
        for (char c : value) seconds = seconds * 10 + (c - '0');
        return std::chrono::seconds(seconds);
    }
    // Every HTTP date names its day or month; anything else ("-1") is no
    // date, however libcurl's lenient reader might take it.
    if (std::none_of(value.begin(), value.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        return std::nullopt;
    // libcurl reads every date form HTTP allows.
    std::string text(value);
    time_t date = curl_getdate(text.c_str(), nullptr);
    if (date == -1) return std::nullopt;
    auto wait = std::chrono::system_clock::from_time_t(date) - now;
    if (wait <= std::chrono::system_clock::duration::zero()) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(wait);
}

bool RedirectAllowed(const std::string& from, const std::string& to) {
    UrlHandle a = parseURL(from);
    UrlHandle b = parseURL(to);
    if (!a || !b) return false;
    if (!equalFold(urlPart(a.get(), CURLUPART_HOST), urlPart(b.get(), CURLUPART_HOST)))
        return false;
    std::string schemeA = urlPart(a.get(), CURLUPART_SCHEME);
    std::string schemeB = urlPart(b.get(), CURLUPART_SCHEME);
    if (schemeA == "http" && schemeB == "https") return true;
    return schemeA == schemeB &&
           urlPart(a.get(), CURLUPART_PORT) == urlPart(b.get(), CURLUPART_PORT);
}

Exchange Perform(const Request& request, const Limits& limits) {
    if (auto parsed = ParseURL(request.url); !parsed)
        return std::unexpected(TransportFailure{FailureStage::Create, 0, parsed.error(), false});
    EasyHandle handle(curl_easy_init());
    if (!handle) return std::unexpected(failure(FailureStage::Create, "cannot create HTTP handle"));
    HeaderList headers;
    if (auto failed = setHeaders(request, headers)) return std::unexpected(std::move(*failed));
    if (request.cancellable && util::InterruptRequested())
        return std::unexpected(failure(FailureStage::Send, "interrupted"));

    Transfer transfer;
    transfer.request = &request;
    transfer.limits = &limits;
    transfer.currentURL = request.url;
    // A clean-up request that starts after an interrupt has its time from now.
    if (util::InterruptRequested()) transfer.interruptSeen = Clock::now();
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    CURL* h = handle.get();
    EasyOptions options(h);
    setTransportOptions(options, transfer, errorBuffer);
    VELTO_SET_OPTION(options, CURLOPT_URL, request.url.c_str());
    VELTO_SET_OPTION(options, CURLOPT_HTTPHEADER, headers.get());
    setMethodAndBody(options, request, transfer);
    if (options.failure())
        return std::unexpected(failure(FailureStage::Create, *options.failure()));

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) return std::unexpected(classify(h, code, transfer, errorBuffer));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

#undef VELTO_SET_OPTION

}  // namespace velto::api
