// The reader view: what a publish looks like to the people who read it. The
// home page lists every organization's services; /docs/<slug>/ shows a
// service's README and /docs/<slug>/<page path> each of its pages, rendered
// from the stored Markdown, with a sidebar, previous and next links and a
// page for the service's API specification (/docs/<slug>/-/api). Only pages
// in the service's page list and its stored files are ever read.

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "platform/api/routes.hpp"
#include "platform/reader/front_matter.hpp"
#include "platform/reader/html.hpp"
#include "platform/reader/links.hpp"
#include "platform/reader/markdown.hpp"
#include "platform/reader/nav.hpp"
#include "platform/reader/openapi.hpp"
#include "platform/reader/search.hpp"
#include "platform/store/paths.hpp"
#include "util/hash.hpp"
#include "util/input_file.hpp"

namespace velto::platform {
namespace {

using namespace reader;

// Larger pages are shown as a link to their file: rendering them would hold
// many times their size in memory for a page nobody reads in a browser.
constexpr std::size_t kMaxRenderedPage = std::size_t{32} << 20;
constexpr std::size_t kMaxRenderedSpec = std::size_t{16} << 20;
constexpr std::size_t kMaxNotice = std::size_t{64} << 10;
// The reader's own pages of a service live below "-/", a folder name no
// documentation uses (a page there would be shadowed by them).
constexpr std::string_view kApiPage = "-/api";
constexpr std::string_view kVersionPath = "-/version";

void secureHeaders(httplib::Response& res, bool liveReload) {
    res.set_header("Content-Security-Policy", ContentSecurityPolicy(liveReload));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-cache");
}

void sendHtml(Context& ctx, int status, const std::string& html) {
    ctx.res.status = status;
    ctx.res.set_content(html, "text/html; charset=utf-8");
    secureHeaders(ctx.res, ctx.state.options.preview());
}

// The preview notice: the text of the file preview mode names, if any.
std::string previewNotice(const ServerOptions& options) {
    if (!options.preview()) return {};
    auto file = util::InputFile::OpenRegular(options.previewNotice.string());
    if (!file) return {};
    auto text = file->readAll(kMaxNotice);
    return text ? *text : std::string();
}

std::string readerBase(std::string_view slug) {
    return "/docs/" + EscapeUrlPath(slug) + "/";
}

// Everything a page of one service shows besides its own content.
struct ServiceView {
    ServiceRow service;
    std::vector<PageRow> rows;
    Navigation nav;
    std::optional<ApiSpecRow> spec;
    std::string base;     // readerBase(slug)
    std::string version;  // what the reload script compares
};

// The README is the page the publish named in its page settings, else the
// first page it sent with order -1.
std::string readmeOf(const std::vector<PageRow>& rows, const Json& config) {
    if (config.is_object() && config.contains("readmePath") && config["readmePath"].is_string()) {
        std::string path = config["readmePath"];
        if (std::ranges::any_of(rows, [&](const PageRow& r) { return r.filePath == path; }))
            return path;
    }
    for (const auto& row : rows)
        if (row.order < 0) return row.filePath;
    return {};
}

std::string versionOf(const std::optional<Publication>& publication, std::string_view notice) {
    // Without a digest the revision alone tells pages when to reload.
    return fmt::format("{}-{}", publication ? publication->revision : 0,
                       util::ComputeMD5String(notice).value_or("").substr(0, 8));
}

class ReaderPage {
public:
    explicit ReaderPage(Context& ctx) : m_ctx(ctx), m_notice(previewNotice(ctx.state.options)) {}

    void home() {
        auto services = m_ctx.state.store.listAllServices();
        if (!services) return internalError(services.error());
        std::string main = "<h1>Published documentation</h1>\n";
        if (services->empty()) {
            main += fmt::format(
                "<p>Nothing has been published here yet. Publish a project with "
                "<code>VELTO_API_URL={}/api velto docs publish</code>.</p>\n",
                EscapeHtml(m_ctx.state.publicBase));
        } else {
            main +=
                "<table class=\"services\">\n<thead><tr><th>Service</th><th>Slug</th>"
                "<th>Organization</th><th>Last publish</th></tr></thead>\n<tbody>\n";
            for (const auto& s : *services)
                main += fmt::format(
                    "<tr><td><a href=\"{}\">{}</a></td><td><code>{}</code></td><td>{}</td>"
                    "<td>{}</td></tr>\n",
                    EscapeHtml(readerBase(s.service.slug)), EscapeHtml(s.service.name),
                    EscapeHtml(s.service.slug), EscapeHtml(s.organizationName),
                    s.publication ? FormatTime(s.publication->publishedAt) : "not yet");
            main += "</tbody>\n</table>\n";
        }
        PageFrame frame;
        frame.title = "velto-platform";
        frame.mainHtml = main;
        frame.notice = m_notice;
        sendHtml(m_ctx, 200, RenderFrame(frame));
    }

    // GET /docs/<slug>/<rest>
    void service(const std::string& slug, const std::string& rest) {
        auto found = m_ctx.state.store.findServiceBySlug("", slug);
        if (!found) return internalError(found.error());
        // A page open on a service that is not published yet reloads too
        // once it is, so its version is known all the same.
        std::optional<Publication> publication;
        if (*found) {
            auto got = m_ctx.state.store.publication((*found)->id);
            if (!got) return internalError(got.error());
            publication = *got;
        }
        m_view.base = readerBase(slug);
        m_view.version = versionOf(publication, m_notice);
        m_slugKnown = true;
        if (rest == kVersionPath) return version();
        if (!*found) return notFound(fmt::format("No service has the slug {}.", slug));
        if (!loadService(std::move(**found))) return;
        if (rest == kApiPage) return apiPage();
        if (rest == kSearchPage) return searchPage();
        if (rest.empty()) {
            if (const NavPage* readme = m_view.nav.readme()) return showPage(*readme);
            return pageIndex();
        }
        if (!CheckRelativePath(rest))
            if (const NavPage* page = m_view.nav.find(rest)) return showPage(*page);
        notFound(fmt::format("{} has no page {}.", m_view.service.name, rest));
    }

    // An error page for a failure of the store or the disk, or of rendering.
    void internalError(const Error& error) {
        fmt::print(stderr, "velto-platform: {} {}: {}\n", m_ctx.req.method,
                   EscapeUrlPath(m_ctx.req.path), error.text());
        std::fflush(stderr);
        errorPage(500, "Something went wrong",
                  "This page could not be shown. The server's log says why.");
    }

    void notFound(const std::string& message) { errorPage(404, "Not found", message); }

private:
    Context& m_ctx;
    std::string m_notice;
    ServiceView m_view;
    bool m_slugKnown = false;  // base and version are set
    bool m_loaded = false;     // the service and its pages are too
    std::string m_query;       // the search's words, on its page

    bool loadService(ServiceRow service) {
        m_view.service = std::move(service);
        const std::string& id = m_view.service.id;
        auto rows = m_ctx.state.store.listPages(id);
        if (!rows) return internalError(rows.error()), false;
        auto config = m_ctx.state.store.pageConfig(id);
        if (!config) return internalError(config.error()), false;
        auto spec = m_ctx.state.store.apiSpec(id);
        if (!spec) return internalError(spec.error()), false;
        m_view.rows = std::move(*rows);
        const std::string readme = readmeOf(m_view.rows, *config);
        const std::string summaryPath = SummaryPathOf(m_view.rows, readme);
        const FileStore& files = m_ctx.state.files;
        auto facts = m_ctx.state.pageFacts.facts(
            id, m_view.rows, summaryPath,
            [&files, &id](std::string_view path, std::size_t limit) -> std::optional<std::string> {
                if (CheckRelativePath(path) || !files.sizeOf(id, path)) return std::nullopt;
                auto file = util::InputFile::OpenRegular(files.pathOf(id, path).string());
                if (!file) return std::nullopt;
                auto text = file->readAll(limit);
                if (!text) return std::nullopt;
                return std::move(*text);
            });
        m_view.nav = BuildNavigation(
            m_view.rows, readme, [&facts](std::string_view path) { return facts->find(path); },
            facts->summary, summaryPath);
        m_view.spec = std::move(*spec);
        m_loaded = true;
        return true;
    }

    void version() {
        m_ctx.res.set_header("Cache-Control", "no-store");
        SendJson(m_ctx.res, 200, {{"version", m_view.version}});
    }

    std::string apiHref() const { return m_view.spec ? m_view.base + std::string(kApiPage) : ""; }

    // The sidebar, and the previous and next entries around `current`.
    std::string sidebar(std::string_view current) const {
        return SidebarHtml(m_view.nav, m_view.base, current, {"API reference", apiHref()});
    }

    std::string pager(std::string_view current) const {
        std::vector<std::pair<std::string, std::string>> entries;  // href, title
        for (std::size_t i : m_view.nav.reading) {
            const NavPage& p = m_view.nav.pages[i];
            entries.emplace_back(PageHref(m_view.base, p), p.title);
        }
        if (m_view.spec) entries.emplace_back(apiHref(), "API reference");
        auto at = std::ranges::find(entries, std::string(current),
                                    &std::pair<std::string, std::string>::first);
        if (at == entries.end()) return {};
        std::string out = "<nav class=\"pager\" aria-label=\"Previous and next\">\n";
        if (at != entries.begin())
            out += fmt::format("<a rel=\"prev\" href=\"{}\">&larr; {}</a>\n",
                               EscapeHtml(std::prev(at)->first), EscapeHtml(std::prev(at)->second));
        if (std::next(at) != entries.end())
            out += fmt::format("<a rel=\"next\" href=\"{}\">{} &rarr;</a>\n",
                               EscapeHtml(std::next(at)->first), EscapeHtml(std::next(at)->second));
        return out + "</nav>\n";
    }

    void send(int status, const std::string& title, std::string sidebarHtml, std::string main) {
        PageFrame frame;
        frame.title = m_loaded ? fmt::format("{} · {}", title, m_view.service.name) : title;
        frame.notice = m_notice;
        if (m_loaded) {
            frame.serviceName = m_view.service.name;
            frame.serviceHome = m_view.base;
            frame.searchUrl = m_view.base + std::string(kSearchPage);
            frame.query = m_query;
        }
        if (m_slugKnown && m_ctx.state.options.preview()) {
            frame.versionUrl = m_view.base + std::string(kVersionPath);
            frame.version = m_view.version;
        }
        frame.sidebarHtml = std::move(sidebarHtml);
        frame.mainHtml = std::move(main);
        sendHtml(m_ctx, status, RenderFrame(frame));
    }

    void errorPage(int status, const std::string& title, const std::string& message) {
        std::string main = fmt::format(
            "<article>\n<h1>{}</h1>\n<p>{}</p>\n<p><a href=\"/\">All "
            "services</a></p>\n</article>\n",
            EscapeHtml(title), EscapeHtml(message));
        send(status, title, m_loaded ? sidebar("") : "", main);
    }

    LinkSite linkSite() const {
        LinkSite site;
        site.slug = m_view.service.slug;
        site.readerBase = m_view.base;
        site.storageBase = "/storage/" + m_view.service.id + "/";
        site.publicStorage = m_ctx.state.storageUrl(m_view.service.id, "");
        for (const auto& p : m_view.nav.pages) {
            AddPage(site, p.path);
            if (p.readme) site.readmePath = p.path;
        }
        const FileStore& files = m_ctx.state.files;
        const std::string id = m_view.service.id;
        site.isStoredFile = [&files, id](std::string_view path) {
            return !CheckRelativePath(path) && files.sizeOf(id, path).has_value();
        };
        return site;
    }

    // Read a stored file of the service, at most `limit` bytes; none when
    // it is missing or larger (`tooLarge` then says which).
    Result<std::optional<std::string>> readStored(const std::string& path, std::size_t limit,
                                                  bool& tooLarge) {
        tooLarge = false;
        auto size = m_ctx.state.files.sizeOf(m_view.service.id, path);
        if (!size) return std::optional<std::string>{};
        if (static_cast<std::uint64_t>(*size) > limit) {
            tooLarge = true;
            return std::optional<std::string>{};
        }
        VELTO_TRY(file, util::InputFile::OpenRegular(
                            m_ctx.state.files.pathOf(m_view.service.id, path).string()));
        VELTO_TRY(text, file.readAll(limit));
        return std::optional<std::string>(std::move(text));
    }

    std::string sourceFooter(const std::string& path) const {
        std::string out = fmt::format(
            "<footer class=\"source\">Source: <a href=\"/storage/{}/{}\">{}</a>",
            EscapeHtml(m_view.service.id), EscapeHtml(EscapeUrlPath(path)), EscapeHtml(path));
        auto row = std::ranges::find(m_view.rows, path, &PageRow::filePath);
        if (row != m_view.rows.end() && row->updatedAt > 0)
            out += fmt::format(" · changed {}", FormatTime(row->updatedAt));
        return out + "</footer>\n";
    }

    void showPage(const NavPage& page) {
        bool tooLarge = false;
        auto text = readStored(page.path, kMaxRenderedPage, tooLarge);
        if (!text) return internalError(text.error());
        const std::string href = PageHref(m_view.base, page);
        std::string article;
        if (tooLarge) {
            article = fmt::format(
                "<h1>{}</h1>\n<p>This page is larger than the reader view shows ({} MiB); read "
                "its Markdown file below.</p>\n",
                EscapeHtml(page.title), kMaxRenderedPage >> 20);
        } else if (!*text) {
            return errorPage(
                500, "Page file missing",
                fmt::format("The page list names {}, but its file is not stored.", page.path));
        } else {
            const LinkSite site = linkSite();
            const std::string_view markdown = **text;
            const FrontMatter front = ReadFrontMatter(markdown);
            if (front.kind == FrontMatter::Kind::Unreadable) article = unreadableFrontMatter(front);
            article += RenderMarkdown(markdown.substr(front.length), [&](std::string_view url,
                                                                         bool image) {
                           return ResolveLink(site, page.path, url, image);
                       }).html;
        }
        std::string main = "<article class=\"page\">\n" + article + "</article>\n" + pager(href) +
                           sourceFooter(page.path);
        send(200, page.title, sidebar(page.path), main);
    }

    // Front matter the YAML reader refused is shown as its author wrote it,
    // with the reason, as a block of its own rather than read as Markdown
    // (where its closing line would make one long heading of it).
    static std::string unreadableFrontMatter(const FrontMatter& front) {
        return fmt::format(
            "<div class=\"front-matter\">\n<p>The front matter of this page is not valid YAML "
            "({}), so nothing in it was used.</p>\n<pre><code>{}</code></pre>\n</div>\n",
            EscapeHtml(front.error), EscapeHtml(front.yaml));
    }

    // A service without a README: its home lists the pages.
    void pageIndex() {
        std::string main =
            fmt::format("<article class=\"page\">\n<h1>{}</h1>\n", EscapeHtml(m_view.service.name));
        if (!m_view.service.description.empty())
            main += fmt::format("<p>{}</p>\n", EscapeHtml(m_view.service.description));
        if (m_view.nav.pages.empty() && !m_view.spec)
            main += "<p>No pages have been published yet.</p>\n";
        main += "</article>\n";
        send(200, m_view.service.name, sidebar(""), main);
    }

    // GET /docs/<slug>/-/search?q=...: the best matches, each with its
    // passage and a link to its heading.
    void searchPage() {
        m_query = m_ctx.req.get_param_value("q");
        if (m_ctx.state.search) m_ctx.state.search->waitFor(m_view.service.id);
        auto hits = m_ctx.state.store.search(m_view.service.id, m_query);
        if (!hits) return internalError(hits.error());
        send(200, "Search", sidebar(""),
             "<article class=\"search\">\n" + SearchResultsHtml(*hits, m_query, m_view.base) +
                 "</article>\n");
    }

    void apiPage() {
        if (!m_view.spec)
            return notFound(fmt::format("{} has no API specification.", m_view.service.name));
        bool tooLarge = false;
        auto text = readStored(m_view.spec->filePath, kMaxRenderedSpec, tooLarge);
        if (!text) return internalError(text.error());
        std::string article;
        if (tooLarge || !*text) {
            article = fmt::format(
                "<h1>API reference</h1>\n<p>The specification {} cannot be shown: {}.</p>\n",
                EscapeHtml(m_view.spec->filePath),
                tooLarge ? "it is too large" : "its file is not stored");
        } else if (auto document = ReadApiDocument(**text); !document) {
            article = fmt::format(
                "<h1>API reference</h1>\n<p>The specification {} cannot be read: {}</p>\n",
                EscapeHtml(m_view.spec->filePath), EscapeHtml(document.error().text()));
        } else {
            article = ApiDocumentHtml(*document);
        }
        const std::string href = apiHref();
        std::string main = "<article class=\"api\">\n" + article + "</article>\n" + pager(href) +
                           sourceFooter(m_view.spec->filePath);
        send(200, "API reference", sidebar(href), main);
    }
};

// A page that fails to render is an error page; the server goes on.
template <class F>
void guarded(Context& ctx, F body) {
    ReaderPage page(ctx);
    try {
        body(page);
    } catch (const std::exception& e) {
        page.internalError(Error(e.what()));
    }
}

void home(Context& ctx) {
    guarded(ctx, [](ReaderPage& page) { page.home(); });
}

void serviceHome(Context& ctx) {
    ctx.res.set_redirect(readerBase(ctx.params[0]), 301);
}

void servicePage(Context& ctx) {
    guarded(ctx, [&](ReaderPage& page) { page.service(ctx.params[0], ctx.params[1]); });
}

void stylesheet(Context& ctx) {
    ctx.res.set_content(std::string(Stylesheet()), "text/css; charset=utf-8");
    ctx.res.set_header("X-Content-Type-Options", "nosniff");
    ctx.res.set_header("Cache-Control", "no-cache");
}

}  // namespace

void RegisterReaderRoutes(Router& router) {
    router.add("GET", "/", Access::Public, home);
    router.add("GET", std::string(kStylesheetPath), Access::Public, stylesheet);
    router.add("GET", "/docs/{}", Access::Public, serviceHome);
    router.add("GET", "/docs/{}/*", Access::Public, servicePage);
}

}  // namespace velto::platform
