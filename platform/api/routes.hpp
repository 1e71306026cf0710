#pragma once

// The route handlers and what they share. Each group registers its routes
// into the router; the server runs the access checks a route demands before
// calling its handler, so handlers start from a known caller and service.

#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "platform/http/router.hpp"
#include "platform/http/util.hpp"
#include "platform/options.hpp"
#include "platform/reader/page_facts.hpp"
#include "platform/store/file_store.hpp"
#include "platform/store/records.hpp"
#include "platform/store/store.hpp"
#include "platform/testing/hooks.hpp"

namespace velto::platform {

// State shared by all handlers for the server's lifetime.
namespace reader {
class SearchIndexer;
}

struct PlatformState {
    Store& store;
    FileStore& files;
    const ServerOptions& options;
    std::string publicBase;  // scheme://host:port, no trailing slash
    FaultTable faults;
    RequestLog requests;
    // What the reader's navigation knows of each service's page files.
    reader::PageFactsCache pageFacts;
    // The reader's search index, kept by the server.
    reader::SearchIndexer* search = nullptr;

    // The public URL of a stored file.
    std::string storageUrl(std::string_view serviceId, std::string_view path) const;
};

// One request on its way through a handler.
struct Context {
    PlatformState& state;
    const httplib::Request& req;
    httplib::Response& res;
    BodyReader& body;
    std::vector<std::string> params;
    Identity identity;   // set for Token and Service routes
    ServiceRow service;  // set for Service routes
};

// Read a JSON object body; on failure answer 400/413 and return nothing. An
// empty body reads as {} when allowed (bodies made only of optional flags).
std::optional<Json> ReadJsonBody(Context& ctx, bool emptyIsObject = false);
// Answer 500 for a failure of the store or the disk; the details go to
// standard error, not to the client.
void SendInternalError(Context& ctx, const Error& error);

void RegisterServiceRoutes(Router& router);
void RegisterLockRoutes(Router& router);
void RegisterFileRoutes(Router& router);
void RegisterContentRoutes(Router& router);
void RegisterAdminRoutes(Router& router);
// The reader view: HTML pages for people, no authentication.
void RegisterReaderRoutes(Router& router);

// Bring the reader's search up to date with the service's stored pages, on
// the indexer's thread. A failure is logged, not answered: what was stored
// stays stored.
void ReindexForSearch(Context& ctx);

}  // namespace velto::platform
