/*
 * Builds the outer HTML page of the reader and the policy header value that goes with it.
 * RenderFrame escapes the plain text fields of a PageFrame, places the ready-made sidebar and main
 * markup between them, and links the stylesheet by its path. The reload script ties the pieces
 * together: RenderFrame writes it inline, and ContentSecurityPolicy hashes the same constant so
 * that a browser agrees to run it. A page rendered with a versionUrl therefore needs the policy
 * made with liveReload set to true.
 */
#include "platform/reader/html.hpp"

#include <fmt/format.h>

#include "platform/store/crypto.hpp"
#include "util/utf8.hpp"

namespace velto::platform::reader {
namespace {

// The policy allows styles from the server's own origin only, so these rules are served as a
// resource and linked, not written into the page. RenderFrame emits the class names top, sep,
// search, notice, layout and sidebar; renaming one means changing both places. The raw string ends
// at its css delimiter, so quotes and parentheses inside need no escapes.
constexpr std::string_view kStylesheet = R"css(:root {
  --ink: #1f2328; --muted: #59636e; --line: #d1d9e0; --soft: #f6f8fa;
  --link: #0550ae; --accent: #0969da; --warn: #fff1e5; --warn-line: #bc4c00;
}
* { box-sizing: border-box; }
body { margin: 0; color: var(--ink); background: #fff;
  font: 16px/1.6 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; }
a { color: var(--link); }
header.top { padding: .6rem 1.5rem; border-bottom: 1px solid var(--line); background: var(--soft); }
header.top a { color: var(--ink); font-weight: 600; text-decoration: none; }
header.top .sep { color: var(--muted); margin: 0 .4rem; }
.notice { margin: 1rem 1.5rem 0; padding: .75rem 1rem; border: 1px solid var(--warn-line);
  border-radius: 6px; background: var(--warn); white-space: pre-wrap; font-family: ui-monospace, monospace; }
.layout { display: flex; gap: 2rem; padding: 1.5rem; align-items: flex-start; }
nav.sidebar { flex: 0 0 16rem; font-size: .95rem; position: sticky; top: 1rem; }
nav.sidebar ul { list-style: none; margin: 0; padding: 0; }
nav.sidebar ul ul { padding-left: .9rem; border-left: 1px solid var(--line); margin: .2rem 0 .4rem .3rem; }
nav.sidebar li { margin: .15rem 0; }
nav.sidebar a { text-decoration: none; }
nav.sidebar a[aria-current="page"] { font-weight: 700; color: var(--ink); }
nav.sidebar .section { display: block; margin-top: .5rem; color: var(--muted); font-weight: 600; }
nav.sidebar summary { cursor: pointer; margin-top: .5rem; }
nav.sidebar summary .section, nav.sidebar summary a { display: inline; margin-top: 0; }
nav.sidebar a.section { color: var(--muted); font-weight: 600; }
.front-matter p { color: var(--muted); font-size: .9rem; }
main { flex: 1 1 auto; min-width: 0; max-width: 52rem; }
article h1, article h2, article h3 { line-height: 1.25; margin-top: 1.6em; }
article h1 { margin-top: 0; padding-bottom: .3em; border-bottom: 1px solid var(--line); }
article img { max-width: 100%; }
pre, code { font-family: ui-monospace, SFMono-Regular, Menlo, monospace; font-size: .9em; }
code { background: var(--soft); padding: .1em .3em; border-radius: 4px; }
pre { background: var(--soft); padding: .8rem 1rem; overflow: auto; border-radius: 6px; }
pre code { background: none; padding: 0; }
table { border-collapse: collapse; margin: 1rem 0; display: block; overflow: auto; }
th, td { border: 1px solid var(--line); padding: .35rem .7rem; vertical-align: top; }
th { background: var(--soft); }
blockquote { margin: 1rem 0; padding: 0 1rem; color: var(--muted); border-left: .25rem solid var(--line); }
nav.pager { display: flex; justify-content: space-between; gap: 1rem; margin-top: 2.5rem;
  padding-top: 1rem; border-top: 1px solid var(--line); }
nav.pager a[rel="next"] { margin-left: auto; text-align: right; }
footer.source { margin-top: 1.5rem; color: var(--muted); font-size: .85rem; }
.services td:first-child a { font-weight: 600; }
.op { border: 1px solid var(--line); border-radius: 6px; margin: 1rem 0; padding: .4rem 1rem 1rem; }
.op h3 { font-size: 1rem; margin: .6rem 0; font-family: ui-monospace, monospace; }
.method { display: inline-block; min-width: 4.5rem; padding: .1rem .4rem; margin-right: .5rem;
  border-radius: 4px; color: #fff; background: var(--muted); text-align: center; text-transform: uppercase; }
.method.get { background: #1a7f37; } .method.post { background: var(--accent); }
.method.put, .method.patch { background: #9a6700; } .method.delete { background: #cf222e; }
.deprecated { text-decoration: line-through; }
header.top form.search { float: right; display: flex; gap: .3rem; max-width: 100%; }
header.top form.search input { font: inherit; min-width: 0; width: 14rem; padding: .1rem .5rem;
  border: 1px solid var(--line); border-radius: 6px; }
header.top form.search button { font: inherit; padding: .1rem .6rem; border: 1px solid var(--line);
  border-radius: 6px; background: #fff; }
.results li { margin: .8rem 0; }
.results p { margin: .2rem 0 0; color: var(--muted); }
/* Long words, web addresses and code stay inside their own box: text wraps
   anywhere, code blocks and tables scroll, so the page never scrolls sideways. */
main, nav.sidebar, header.top { overflow-wrap: anywhere; }
pre { overflow-x: auto; max-width: 100%; }
table { overflow-wrap: break-word; max-width: 100%; }
article img, article picture img { height: auto; }
@media (max-width: 50rem) { .layout { display: block; } nav.sidebar { position: static; margin-bottom: 1.5rem; } }
)css";

// Kept byte for byte as the policy's hash was taken from it.
constexpr std::string_view kReloadScript =
    "(function () {\n"
    "  var me = document.currentScript, url = me.dataset.url, seen = me.dataset.version;\n"
    "  function poll() {\n"
    "    fetch(url, {cache: \"no-store\"})\n"
    "      .then(function (r) { return r.json(); })\n"
    "      .then(function (j) {\n"
    "        if (String(j.version) !== seen) location.reload(); else setTimeout(poll, 400);\n"
    "      })\n"
    "      .catch(function () { setTimeout(poll, 1000); });\n"
    "  }\n"
    "  setTimeout(poll, 400);\n"
    "})();\n";

// Whatever has no directive of its own falls back to default-src 'none' and is blocked, scripts
// and fetches included. form-action 'self' is what lets the header's search form submit.
constexpr std::string_view kBasePolicy =
    "default-src 'none'; style-src 'self'; img-src 'self' https: data:; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

}  // namespace

// The result fits both element text and quoted attribute values, because both kinds of quote are
// replaced along with the markup characters. For example, a<"b" becomes a&lt;&quot;b&quot;. Text
// that is already escaped gets escaped again, so call this once per value.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    // Leaves an eighth of spare room for entities: 80 bytes of input reserve 90. Longer results
    // still grow as usual.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const auto decoded = util::DecodeUtf8(text, i);
            if (!decoded) {
                // U+FFFD stands in for a byte that starts no valid sequence. Only that one byte is
                // skipped, so decoding resumes at the next: after a cut-off character, a following
                // "<" is still seen and escaped.
                out += "\xEF\xBF\xBD";
                ++i;
                continue;
            }
            // A valid character is copied whole; its bytes are all 0x80 or above, so none of them
            // can be a markup character.
            out.append(text.substr(i, decoded->length));
            i += decoded->length;
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            // HTML does not allow a NUL character in text, so it too becomes U+FFFD.
            case '\0':
                out += "\xEF\xBF\xBD";
                break;
            default:
                out.push_back(c);
        }
        ++i;
    }
    return out;
}

std::string_view Stylesheet() {
    return kStylesheet;
}

std::string_view ReloadScript() {
    return kReloadScript;
}

std::string ContentSecurityPolicy(bool liveReload) {
    // Without a script-src, the default-src 'none' fallback keeps every script on the page from
    // running.
    if (!liveReload) return std::string(kBasePolicy);
    // Computed on the first live-reload call and kept, since the script is a constant;
    // initialization of a local static is thread-safe.
    static const std::string hash = Sha256Base64(kReloadScript);
    return fmt::format("{}; script-src 'sha256-{}'; connect-src 'self'", kBasePolicy, hash);
}

// Fields ending in Html are inserted as markup, so whoever fills them must have escaped the text
// inside. The others are escaped here. Empty optional fields leave out their whole element.
std::string RenderFrame(const PageFrame& frame) {
    std::string out = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>{}</title>\n<link rel=\"stylesheet\" href=\"{}\">\n</head>\n<body>\n"
        "<header class=\"top\"><a href=\"/\">velto-platform</a>",
        EscapeHtml(frame.title), kStylesheetPath);
    if (!frame.serviceName.empty())
        out += fmt::format("<span class=\"sep\">/</span><a href=\"{}\">{}</a>",
                           EscapeHtml(frame.serviceHome), EscapeHtml(frame.serviceName));
    // The form uses GET, so the browser puts q into the query string, replacing one already in
    // searchUrl. The current query is put back into the box.
    if (!frame.searchUrl.empty())
        out += fmt::format(
            "<form class=\"search\" role=\"search\" method=\"get\" action=\"{}\">"
            "<input type=\"search\" name=\"q\" value=\"{}\" placeholder=\"Search\" "
            "aria-label=\"Search the documentation\"><button type=\"submit\">Search</button>"
            "</form>",
            EscapeHtml(frame.searchUrl), EscapeHtml(frame.query));
    out += "</header>\n";
    // The stylesheet sets pre-wrap on this box, so line breaks in the notice show without markup.
    if (!frame.notice.empty())
        out += fmt::format("<div class=\"notice\" role=\"alert\">{}</div>\n",
                           EscapeHtml(frame.notice));
    out += "<div class=\"layout\">\n";
    if (!frame.sidebarHtml.empty())
        out += fmt::format("<nav class=\"sidebar\" aria-label=\"Pages\">\n{}</nav>\n",
                           frame.sidebarHtml);
    out += fmt::format("<main>\n{}</main>\n</div>\n", frame.mainHtml);
    // The script must fill the element exactly: even a space or line feed beside it would change
    // the hash and the browser would refuse it. It is passed as an argument, so fmt leaves its
    // braces alone. The script compares versions as strings: a page with version "7" polls again
    // after 400 ms while the answer holds 7, and reloads once it holds 8. connect-src 'self'
    // limits versionUrl to the page's own origin.
    if (!frame.versionUrl.empty())
        out += fmt::format("<script data-url=\"{}\" data-version=\"{}\">{}</script>\n",
                           EscapeHtml(frame.versionUrl), EscapeHtml(frame.version), kReloadScript);
    out += "</body>\n</html>\n";
    return out;
}

}  // namespace velto::platform::reader
