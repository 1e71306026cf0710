#include "api/transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <mutex>
#include <new>

#include "util/interrupt.hpp"

namespace velto::api {
namespace {

// Stall guard: give up when less than 1 byte per second moves for 2 minutes.
constexpr long kLowSpeedLimit = 1;
constexpr long kLowSpeedTimeSeconds = 120;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;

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
    Response response;
    long headerStatus = 0;   // status of the answer whose headers are arriving
    bool bodyPhase = false;  // the final answer's headers have all arrived
    bool interrupted = false;
    bool writeFailed = false;
    std::int64_t sent = 0;  // bytes of the file body handed to libcurl
    std::optional<Error> sourceError;
};

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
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

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->bodyPhase = false;
        t->headerStatus = statusOf(line);
    } else if (line == "\r\n" || line == "\n") {
        // Interim answers (100 Continue) are followed by the real one.
        t->bodyPhase = t->headerStatus >= 200;
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancellable && util::InterruptRequested()) {
        t->interrupted = true;
        return 1;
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
    return TransportFailure{stage, 0, Error(std::move(text))};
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

void setTransportOptions(EasyOptions& options, Transfer& transfer, char* errorBuffer) {
    VELTO_SET_OPTION(options, CURLOPT_SHARE, CurlShare::instance().get());
    VELTO_SET_OPTION(options, CURLOPT_NOSIGNAL, 1L);
    VELTO_SET_OPTION(options, CURLOPT_ERRORBUFFER, errorBuffer);
    VELTO_SET_OPTION(options, CURLOPT_PROTOCOLS_STR, "http,https");
    VELTO_SET_OPTION(options, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    VELTO_SET_OPTION(options, CURLOPT_FOLLOWLOCATION, 1L);
    VELTO_SET_OPTION(options, CURLOPT_MAXREDIRS, kMaxRedirects);
    VELTO_SET_OPTION(options, CURLOPT_SSL_VERIFYPEER, 1L);
    VELTO_SET_OPTION(options, CURLOPT_SSL_VERIFYHOST, 2L);
    VELTO_SET_OPTION(options, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    VELTO_SET_OPTION(options, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
    VELTO_SET_OPTION(options, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSeconds);
    VELTO_SET_OPTION(options, CURLOPT_WRITEFUNCTION, &onWrite);
    VELTO_SET_OPTION(options, CURLOPT_WRITEDATA, &transfer);
    VELTO_SET_OPTION(options, CURLOPT_HEADERFUNCTION, &onHeader);
    VELTO_SET_OPTION(options, CURLOPT_HEADERDATA, &transfer);
    VELTO_SET_OPTION(options, CURLOPT_NOPROGRESS, 0L);
    VELTO_SET_OPTION(options, CURLOPT_XFERINFOFUNCTION, &onProgress);
    VELTO_SET_OPTION(options, CURLOPT_XFERINFODATA, &transfer);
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

TransportFailure classify(CURL* h, CURLcode code, const Transfer& t, const char* errorBuffer) {
    if (t.sourceError) return TransportFailure{FailureStage::Source, 0, *t.sourceError};
    std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    if (t.interrupted) text = "interrupted";
    if (t.bodyPhase && isBodyError(code)) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return TransportFailure{FailureStage::Read, status, Error(std::move(text))};
    }
    return TransportFailure{FailureStage::Send, 0, Error(std::move(text))};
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

Exchange Perform(const Request& request) {
    if (auto parsed = ParseURL(request.url); !parsed)
        return std::unexpected(TransportFailure{FailureStage::Create, 0, parsed.error()});
    EasyHandle handle(curl_easy_init());
    if (!handle) return std::unexpected(failure(FailureStage::Create, "cannot create HTTP handle"));
    HeaderList headers;
    if (auto failed = setHeaders(request, headers)) return std::unexpected(std::move(*failed));
    if (request.cancellable && util::InterruptRequested())
        return std::unexpected(failure(FailureStage::Send, "interrupted"));

    Transfer transfer;
    transfer.request = &request;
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
