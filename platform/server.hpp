#pragma once

// The platform server: the store, the stored files and the HTTP front, wired
// together. One request passes: test faults (test mode), routing, the access
// checks its route demands, the handler, then the rest of its body is drained
// and, in test mode, the request is logged.

#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

#include "errors/errors.hpp"
#include "platform/api/routes.hpp"
#include "platform/http/front.hpp"
#include "platform/http/router.hpp"
#include "platform/options.hpp"
#include "platform/reader/search.hpp"
#include "platform/store/file_store.hpp"
#include "platform/store/store.hpp"

namespace velto::platform {

class PlatformServer {
public:
    // Create the data folder, open the store and register the tokens; with no
    // token anywhere, make the demo organization and a new token.
    static Result<std::unique_ptr<PlatformServer>> Create(const ServerOptions& options);
    ~PlatformServer();
    PlatformServer(const PlatformServer&) = delete;
    PlatformServer& operator=(const PlatformServer&) = delete;

    // Bind the listening socket; the port is known from here on.
    Status bind();
    // The base URL of the API: http://HOST:PORT/api.
    std::string apiUrl() const;
    // The token made for the demo organization on this start, if any.
    const std::optional<std::string>& demoToken() const { return m_demoToken; }
    // Serve until stop(); returns false when the server could not run.
    bool run();
    // Wait until run() accepts connections; false when it ended first.
    bool waitUntilServing() { return m_http.waitUntilServing(); }
    // Stop serving, also before run() has begun; safe from another thread.
    void stop();

private:
    explicit PlatformServer(const ServerOptions& options);
    Status seedTokens();
    void installHandlers();
    void handle(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* reader);
    void dispatch(const httplib::Request& req, httplib::Response& res, BodyReader& body,
                  bool faultsApply);
    bool checkAccess(Context& ctx, Access access);
    bool checkLock(Context& ctx);
    void record(const httplib::Request& req, const httplib::Response& res, BodyReader& body);

    ServerOptions m_options;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<FileStore> m_files;
    std::unique_ptr<PlatformState> m_state;
    // After the state it uses, so that it stops first.
    std::unique_ptr<reader::SearchIndexer> m_search;
    Router m_router;
    HttpFront m_http;
    std::string m_hostForUrl;
    int m_port = 0;
    std::optional<std::string> m_demoToken;
};

}  // namespace velto::platform
