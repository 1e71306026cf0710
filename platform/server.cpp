/*
 * Wires the store, the stored files, the search index and the HTTP front into one server and takes
 * requests through it. Create() must come first, since it builds the shared state; bind() then
 * completes that state with the public base URL, and run() serves. The HTTP library passes
 * requests to handle(), which calls dispatch() for test faults, routing and access checks before
 * the route's handler. Control then returns to handle() to finish the body and log the exchange.
 */
#include "platform/server.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/reader/search.hpp"
#include "platform/store/crypto.hpp"
#include "platform/store/paths.hpp"
#include "util/sys_error.hpp"

namespace velto::platform {
namespace fs = std::filesystem;
namespace {

// In test mode, up to 1048576 bytes of a JSON body are kept as text for the request log.
constexpr std::size_t kLoggedBodyLimit = 1024 * 1024;
// The trailing space is part of the prefix, so what follows these seven characters is the token.
constexpr std::string_view kBearer = "Bearer ";

// A folder that is already there counts as success, so a restart on the same data works. The
// owner-only mode applies to folders made here; an existing one keeps its own.
Status makePrivateFolder(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(util::SysError("mkdir", dir.string(), errno));
    return {};
}

// The host part of URLs pointing at this server: a wildcard address is not
// reachable as such, so the loopback address stands in for it.
std::string urlHost(const std::string& host) {
    if (host == "0.0.0.0" || host.empty()) return "127.0.0.1";
    if (host == "::") return "[::1]";
    // An IPv6 address needs brackets, or its colons would run into the port: "fe80::1" becomes
    // "[fe80::1]".
    if (host.find(':') != std::string::npos) return "[" + host + "]";
    return host;
}

const char* defaultErrorText(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 413:
            return "request body too large";
        case 414:
            return "request URI too long";
        default:
            // Statuses without a text of their own fall into two groups: 503 reads "internal
            // error", 431 "request refused".
            return status >= 500 ? "internal error" : "request refused";
    }
}

bool isJsonContent(const httplib::Request& req) {
    // A prefix test, so that parameters such as "; charset=utf-8" may follow the type.
    return req.get_header_value("Content-Type").starts_with("application/json");
}

FrontLimits frontLimits(const ServerOptions& options) {
    FrontLimits limits;
    limits.headerTimeout = std::chrono::seconds(options.headerTimeoutSeconds);
    return limits;
}

}  // namespace

// Whatever can fail is left to Create(), which can return an error where a constructor cannot.
PlatformServer::PlatformServer(const ServerOptions& options)
    : m_options(options), m_http(frontLimits(options)) {}

PlatformServer::~PlatformServer() {
    // The members then go in reverse order of declaration: the HTTP front first, then the indexer,
    // which finishes its queue, then the state it works on, and the files and the store last.
    stop();
}

Result<std::unique_ptr<PlatformServer>> PlatformServer::Create(const ServerOptions& options) {
    std::unique_ptr<PlatformServer> server(new PlatformServer(options));
    const fs::path& dir = options.dataDir;
    std::error_code ec;
    // The error code just keeps this from throwing; if the parent could not be made, the mkdir
    // below fails and reports it.
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    VELTO_TRY_STATUS(makePrivateFolder(dir));
    VELTO_TRY_STATUS(makePrivateFolder(dir / "files"));
    auto store = Store::Open(dir / "platform.db");
    if (!store) return Fail(store.error());
    server->m_store = std::move(*store);
    server->m_files = std::make_unique<FileStore>(dir / "files");
    // The state is built from the store and the files, so both must exist by now.
    server->m_state = std::unique_ptr<PlatformState>(
        new PlatformState{*server->m_store, *server->m_files, server->m_options, {}, {}, {}, {}});
    VELTO_TRY_STATUS(server->seedTokens());
    // An upload cut off by a crash left its temporary file behind.
    if (auto swept = server->m_files->sweepUnfinished(); swept > 0)
        fmt::print(stderr, "velto-platform: removed {} unfinished upload(s) of an earlier run\n",
                   swept);
    // A database from before search, or one whose index was lost, gets it
    // now rather than answering every search with nothing.
    if (auto indexed = reader::IndexMissingServices(*server->m_state); !indexed)
        fmt::print(stderr, "velto-platform: search index: {}\n", indexed.error().text());
    // The indexer starts after the pass above, so the two do not index side by side. A failure in
    // that pass is printed and does not keep the server from starting.
    server->m_search = std::make_unique<reader::SearchIndexer>(*server->m_state);
    // The state borrows this pointer and m_search keeps the ownership; it is set before the
    // handlers that may use it are installed.
    server->m_state->search = server->m_search.get();
    server->installHandlers();
    return server;
}

// The store receives digests of the tokens, not the tokens, so a generated demo token can be read
// from m_demoToken during this run and not recovered later.
Status PlatformServer::seedTokens() {
    for (const auto& spec : m_options.tokens) {
        // The organization goes in before the token that refers to its id.
        VELTO_TRY_STATUS(m_store->saveOrganization(spec.org));
        VELTO_TRY_STATUS(m_store->saveToken(Sha256Hex(spec.token), spec.org.id));
    }
    // This asks the store, not the options, so a token saved by an earlier run also prevents a new
    // demo token.
    auto any = m_store->hasTokens();
    if (!any) return Fail(any.error());
    if (*any) return {};
    Organization demo{"demo-org", "Demo Organization"};
    std::string token = NewToken();
    VELTO_TRY_STATUS(m_store->saveOrganization(demo));
    VELTO_TRY_STATUS(m_store->saveToken(Sha256Hex(token), demo.id));
    m_demoToken = token;
    return {};
}

void PlatformServer::installHandlers() {
    RegisterServiceRoutes(m_router);
    RegisterLockRoutes(m_router);
    RegisterFileRoutes(m_router);
    RegisterContentRoutes(m_router);
    RegisterReaderRoutes(m_router);
    if (m_options.testMode) RegisterAdminRoutes(m_router);

    auto plain = [this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res, nullptr);
    };
    auto streamed = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { handle(req, res, &reader); };
    // One catch-all per method: the router does the matching.
    m_http.Get(".*", plain);
    // Both forms are needed: cpp-httplib picks the content-reader handler for a request that
    // carries a body and the plain one otherwise, where handle() gets a null reader.
    m_http.Post(".*", plain).Post(".*", streamed);
    m_http.Put(".*", plain).Put(".*", streamed);
    m_http.Patch(".*", plain).Patch(".*", streamed);
    m_http.Delete(".*", plain).Delete(".*", streamed);
    // The same limit is given to the BodyReader in handle(), so the library and the handlers agree
    // on it.
    m_http.set_payload_max_length(m_options.maxBody);
    // Headers and body go out in separate writes; without this, Nagle's
    // algorithm holds the body back for the client's delayed ACK (~40 ms a request).
    m_http.set_tcp_nodelay(true);

    // handle() turns standard exceptions from dispatch() into answers itself; this catches what
    // gets past it, such as other thrown types or a failure while the request is being logged.
    m_http.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                    std::exception_ptr) { SendError(res, 500, "internal error"); });
    using HandlerResponse = httplib::Server::HandlerResponse;
    // The explicit wrapper selects the handler type whose return value tells the library whether
    // the answer was dealt with.
    m_http.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
            // Answers the library makes itself (unparsable request, oversize
            // body) get the envelope too. The library fills `matches` only
            // when it hands a request to a handler; what a handler answered,
            // an injected empty 502 included, goes out as it is.
            if (!req.matches.empty() || !res.body.empty() || res.content_provider_)
                return HandlerResponse::Unhandled;
            SendError(res, res.status, defaultErrorText(res.status));
            return HandlerResponse::Handled;
        }));
    // Paths are logged escaped: a decoded path may hold line breaks and
    // terminal escapes that would forge log lines.
    if (m_options.verbose)
        m_http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            fmt::print(stderr, "{} {} {}\n", req.method, EscapeUrlPath(req.path), res.status);
        });
}

Status PlatformServer::bind() {
    m_port = m_http.bindTo(m_options.host, m_options.port);
    // Port 0 is how bindTo() reports failure. Otherwise the returned port, not the configured one,
    // goes into the URLs.
    if (m_port == 0)
        return Fail(fmt::format("cannot listen on {}:{}", m_options.host, m_options.port));
    m_state->publicBase = m_options.publicUrl.empty()
                              ? fmt::format("http://{}:{}", urlHost(m_options.host), m_port)
                              : m_options.publicUrl;
    return {};
}

// Holds the real port only after bind(), and uses the listening address even when a public URL is
// configured.
std::string PlatformServer::apiUrl() const {
    return fmt::format("http://{}:{}/api", urlHost(m_options.host), m_port);
}

bool PlatformServer::run() {
    return m_http.serve();
}

void PlatformServer::stop() {
    m_http.stop();
}

void PlatformServer::handle(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader* reader) {
    BodyReader body(req, reader, m_options.maxBody);
    // The same flag turns on scripted faults in dispatch(), so requests below /_admin/ are neither
    // logged nor disturbed by a fault.
    bool logged = m_options.testMode && !req.path.starts_with("/_admin/");
    // Capturing has to be requested before dispatch(), since that is where handlers read the body.
    if (logged && isJsonContent(req)) body.captureUpTo(kLoggedBodyLimit);
    try {
        dispatch(req, res, body, logged);
    } catch (const std::exception& e) {
        fmt::print(stderr, "velto-platform: {} {}: {}\n", req.method, EscapeUrlPath(req.path),
                   e.what());
        SendError(res, 500, "internal error");
    }
    // On a kept-alive connection the next request starts where this body ends, so the rest is
    // consumed first. If some is still unread, the connection is closed, or those bytes would be
    // taken for a new request.
    body.drain();
    if (body.leftUnread()) res.set_header("Connection", "close");
    // Logging comes last because it takes the final status along with the size and digest of the
    // body.
    if (logged) record(req, res, body);
}

void PlatformServer::dispatch(const httplib::Request& req, httplib::Response& res, BodyReader& body,
                              bool faultsApply) {
    if (faultsApply) {
        if (auto fault = m_state->faults.take(req.method, req.path)) {
            // A stop request cuts a scripted delay short.
            m_http.stopSignal().sleepFor(std::chrono::milliseconds(fault->delayMs));
            // Status 0 means a delay alone: with 200 ms and status 0 the request waits and is then
            // routed as usual, while status 503 answers here and no handler runs.
            if (fault->status != 0) return AnswerWithFault(*fault, res);
        }
    }
    auto match = m_router.match(req.method, req.path);
    if (!match.route) {
        // A path that exists under another method gets 405, an unknown one 404.
        if (match.pathKnown) return SendError(res, 405, "method not allowed");
        return SendError(res, 404, "not found");
    }
    // The parameters are moved out of the match, whose route is still used below. checkAccess()
    // fills in the identity and the service that handlers rely on.
    Context ctx{*m_state, req, res, body, std::move(match.params), {}, {}};
    // When the check returns false it has already written the answer, so nothing may be added.
    if (checkAccess(ctx, match.route->access)) match.route->handler(ctx);
}

// The levels build on one another: a token gives the identity, the service levels add a lookup and
// an ownership test, and ServiceContent adds the lock test. Admin passes without a token;
// installHandlers() calls RegisterAdminRoutes() in test mode alone.
bool PlatformServer::checkAccess(Context& ctx, Access access) {
    if (access == Access::Public || access == Access::Admin) return true;
    std::string auth = ctx.req.get_header_value("Authorization");
    if (!auth.starts_with(kBearer) || auth.size() == kBearer.size()) {
        SendError(ctx.res, 401, "missing or invalid API token");
        return false;
    }
    std::string digest = Sha256Hex(std::string_view(auth).substr(kBearer.size()));
    // Two layers to tell apart: a failed lookup is an internal error, while a successful one that
    // finds no organization means the token is unknown and gives 401.
    auto org = m_store->organizationForToken(digest);
    if (!org) {
        SendInternalError(ctx, org.error());
        return false;
    }
    if (!*org) {
        SendError(ctx.res, 401, "missing or invalid API token");
        return false;
    }
    ctx.identity = Identity{**org, digest};
    if (access == Access::Token) return true;

    // A route that asks for more than a token must have the service id as its first path
    // parameter.
    const std::string& id = ctx.params[0];
    // An id of the wrong form skips the store and ends in the same 404 as an id that is not found.
    auto service = IsServiceIdForm(id) ? m_store->findService(id)
                                       : Result<std::optional<ServiceRow>>(std::nullopt);
    if (!service) {
        SendInternalError(ctx, service.error());
        return false;
    }
    if (!*service) {
        SendError(ctx.res, 404, "service not found");
        return false;
    }
    if ((*service)->organizationId != ctx.identity.org.id) {
        SendError(ctx.res, 403, "service belongs to another organization");
        return false;
    }
    // The row is moved out after its last use here, so the handler gets the service without a
    // second lookup.
    ctx.service = std::move(**service);
    return access != Access::ServiceContent || checkLock(ctx);
}

// Content writes are refused while another holder's lock is live, with the
// same answer a refused lock request gets; with no lock, anyone may write.
bool PlatformServer::checkLock(Context& ctx) {
    auto lock = m_store->currentLock(ctx.service.id);
    if (!lock) {
        SendInternalError(ctx, lock.error());
        return false;
    }
    // Holders are compared by key, not by the displayed name, so the holder of the lock can go on
    // writing.
    if (!*lock || (*lock)->holderKey == ctx.identity.holderKey()) return true;
    SendError(ctx.res, 423, "service is locked", {{"lock", ToJson(**lock)}});
    return false;
}

void PlatformServer::record(const httplib::Request& req, const httplib::Response& res,
                            BodyReader& body) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    // The query is cut from the raw target and stays encoded: "/a?x=1" gives "x=1", and a target
    // without a question mark gives an empty string.
    r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    r.headers = Json::object();
    for (const auto& [name, value] : req.headers) {
        // Header names ignore case, so the comparison must too, or a token sent under
        // "authorization" would end up in the log.
        if (::strcasecmp(name.c_str(), "Authorization") == 0) continue;
        // cpp-httplib adds these four entries to the headers itself; the client did not send them.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        auto& slot = r.headers[name];
        // A new name starts as null and takes the first value; repeats are joined, so two Accept
        // headers "a" and "b" are logged as "a, b".
        slot = slot.is_string() ? slot.get<std::string>() + ", " + value : value;
    }
    r.bodySize = body.size();
    r.bodyHash = body.hexDigest();
    r.bodyText = body.captured();
    r.status = res.status;
    m_state->requests.add(std::move(r));
}

}  // namespace velto::platform
