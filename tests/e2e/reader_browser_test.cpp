// The reader view in a real browser: examples/ published with velto to
// velto-platform, then read with headless Chromium. It checks the sidebar
// against the pages, that the pages' images load, that a link between pages
// leads to the page it names, and leaves a screenshot in the build folder
// (the one the README shows).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/cli_runner.hpp"
#include "support/credential_store.hpp"
#include "support/html_text.hpp"
#include "support/platform_launcher.hpp"
#include "support/temp_dir.hpp"
#include "util/process.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

// Debian names it chromium; some systems chromium-browser.
std::optional<fs::path> findChromium() {
    if (auto found = util::FindOnPath("chromium")) return found;
    return util::FindOnPath("chromium-browser");
}

// The texts of the links in a piece of HTML, with the href of each.
std::vector<std::pair<std::string, std::string>> links(const std::string& html) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto at = html.find("<a "); at != std::string::npos; at = html.find("<a ", at)) {
        const std::string tag = html.substr(at, html.find('>', at) - at);
        at = html.find('>', at) + 1;
        std::string text = html.substr(at, html.find("</a>", at) - at);
        out.emplace_back(text, Between(tag, "href=\"", "\""));
    }
    return out;
}

class ReaderBrowserTest : public ::testing::Test {
protected:
    std::optional<fs::path> chromium = findChromium();
    PlatformLauncher platform;
    CliRunner velto;
    TempDir profile;  // the browser's own folder, so it touches no one's

    void SetUp() override {
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
        fs::copy(fs::path(VELTO_SOURCE_DIR) / "examples", velto.workDir(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        velto.setEnv("VELTO_API_URL", platform.apiUrl());
        velto.homeDir().write(kCredentialStore, CredentialStoreWith(platform.token()));
        CliResult r = velto.run({"docs", "publish", "--yes"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    // Run the browser headless on a URL with extra flags; its standard output.
    std::string browse(const std::string& url, std::vector<std::string> flags) {
        CliRunner browser(*chromium);
        std::vector<std::string> args = {
            "--headless",        "--disable-gpu",
            "--no-first-run",    "--no-default-browser-check",
            "--hide-scrollbars", "--user-data-dir=" + profile.path().string()};
        // The browser's sandbox refuses to start for the superuser.
        if (::geteuid() == 0) args.push_back("--no-sandbox");
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(url);
        CliResult r = browser.run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    std::string dom(const std::string& url) { return browse(url, {"--dump-dom"}); }

    std::string reader(const std::string& path) {
        return platform.baseUrl() + "/docs/example-payments/" + path;
    }
};

TEST_F(ReaderBrowserTest, ExamplesReadAsPublished) {
    const std::string home = dom(reader(""));
    ASSERT_NE(home.find("<title>Example Payments API · Example Payments API</title>"),
              std::string::npos)
        << home;

    // Every page in reading order, then the API reference.
    std::vector<std::string> sidebar;
    for (const auto& [text, href] : links(Between(home, "<nav class=\"sidebar\"", "</nav>")))
        sidebar.push_back(text);
    EXPECT_EQ(sidebar, (std::vector<std::string>{"Example Payments API", "Getting started",
                                                 "Setting up", "Everyday use", "API reference"}));

    // A link of the README leads to the page it names.
    std::string setupHref;
    for (const auto& [text, href] : links(Between(home, "<article", "</article>")))
        if (text == "Setting up") setupHref = href;
    ASSERT_EQ(setupHref, "/docs/example-payments/docs/guide/setup.md");
    const std::string setup = dom(platform.baseUrl() + setupHref);
    EXPECT_NE(setup.find("<h1 id=\"setting-up\">Setting up</h1>"), std::string::npos) << setup;
    EXPECT_NE(setup.find("<title>Setting up · Example Payments API</title>"), std::string::npos);

    // The images the pages show load: a page of this test's own shows the
    // same image addresses and writes their natural widths into its title
    // (the reader's own pages run no script).
    std::vector<std::string> images;
    for (const std::string& page : {home, dom(reader("docs/index.md"))}) {
        const std::string article = Between(page, "<article", "</article>");
        for (auto at = article.find("src=\""); at != std::string::npos;
             at = article.find("src=\"", at + 1))
            images.push_back(Between(article.substr(at), "src=\"", "\""));
    }
    ASSERT_EQ(images.size(), 2u);
    std::string probe = "<!DOCTYPE html><title>loading</title>\n";
    for (const auto& src : images) {
        EXPECT_NE(src.find("?v="), std::string::npos) << src;
        probe += "<img src=\"" + platform.baseUrl() + src + "\">\n";
    }
    probe +=
        "<script>addEventListener('load', () => { document.title = "
        "Array.from(document.images, (i) => i.naturalWidth).join(' '); });</script>\n";
    const fs::path probeFile = profile.path() / "images.html";
    std::ofstream(probeFile) << probe;
    const std::string widths = Between(dom("file://" + probeFile.string()), "<title>", "</title>");
    EXPECT_EQ(widths, "32 240");

    // The screenshot the README shows.
    const fs::path shot = fs::path(VELTO_BUILD_DIR) / "reader-view.png";
    fs::remove(shot);
    browse(reader("docs/index.md"), {"--window-size=1200,640", "--screenshot=" + shot.string()});
    ASSERT_TRUE(fs::exists(shot));
    std::ifstream png(shot, std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    EXPECT_GT(fs::file_size(shot), 10'000u);
}

}  // namespace
}  // namespace velto::test
