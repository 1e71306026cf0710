#pragma once

// The reader view's HTML: escaping, the one stylesheet, the page frame every
// reader page shares, and the Content-Security-Policy that goes with it.
// Reading needs no script; only preview mode adds one small script, which
// the policy allows by its hash and nothing else. Search is a plain form
// that sends its words to this server, the one place forms may go.

#include <string>
#include <string_view>

namespace velto::platform::reader {

// Escape text for HTML content and quoted attribute values. Bytes that are
// not UTF-8 become U+FFFD, so a page never carries broken text.
std::string EscapeHtml(std::string_view text);

// The stylesheet served at kStylesheetPath.
inline constexpr std::string_view kStylesheetPath = "/_reader/style.css";
std::string_view Stylesheet();

// The script that reloads an open page once its service changes: it polls
// the URL in its data-url attribute until the answer's "version" differs
// from its data-version attribute.
std::string_view ReloadScript();

// The policy of every reader page: nothing but the stylesheet, images of this
// server (and https: and data: images, which pages may link) and, with
// `liveReload`, the reload script (by its hash) and its polling.
std::string ContentSecurityPolicy(bool liveReload);

// What one reader page shows; every text is escaped here, the HTML parts are
// taken as they are.
struct PageFrame {
    std::string title;        // the document title
    std::string serviceName;  // the header's second part; empty on the home page
    std::string serviceHome;  // where that part links
    std::string sidebarHtml;  // empty: no sidebar
    std::string mainHtml;
    std::string notice;      // a preview notice (text); empty: none
    std::string versionUrl;  // live reload: where to poll; empty: no script
    std::string version;     // the version this page shows
    std::string searchUrl;   // the service's search; empty: no search box
    std::string query;       // what the search box holds
};

// Return the whole HTML document.
std::string RenderFrame(const PageFrame& frame);

}  // namespace velto::platform::reader
