// `velto docs preview` as a writer uses it: start it, read the page it names,
// change the project and see the change served, then stop it with Ctrl-C.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/cli_runner.hpp"
#include "support/temp_dir.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;

// The entries of a folder whose names start with `prefix`.
std::vector<fs::path> entriesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

// The processes whose command line mentions `text`.
std::vector<pid_t> processesMentioning(const std::string& text) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::stringstream cmdline;
        cmdline << in.rdbuf();
        if (cmdline.str().find(text) != std::string::npos) out.push_back(std::stoi(name));
    }
    return out;
}

// The "name=value" entries of a file laid out as /proc/<pid>/environ is.
std::vector<std::string> environmentIn(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> entries;
    for (std::string entry; std::getline(in, entry, '\0');) entries.push_back(entry);
    return entries;
}

class PreviewTest : public ::testing::Test {
protected:
    CliRunner velto;
    TempDir tmp;       // the preview's temporary folder goes here
    std::string path;  // PATH, velto-platform's folder first

    void SetUp() override {
        // Found on PATH: the build keeps velto and velto-platform apart.
        path = fs::path(VELTO_PLATFORM_BINARY).parent_path().string() + ":" + std::getenv("PATH");
        velto.setEnv("PATH", path);
        velto.setEnv("TMPDIR", tmp.path().string());
        // Neither the stored tokens nor the hosted platform may be touched.
        velto.setEnv("VELTO_API_URL", "http://127.0.0.1:1/api");
        velto.work().write("velto.yaml",
                           "service: Preview Test\nslug: preview-test\n"
                           "config:\n    docsFolder: docs\n");
        velto.work().write("README.md", "# Preview Test\n\nSee [the page](docs/page.md).\n");
        velto.work().write("docs/page.md", "# Page\n\nFirst text.\n");
    }

    // Wait (bounded by the safety timeout) until the condition on what the
    // server answers holds, asking a few times a second.
    static bool eventually(CliProcess& preview, const std::function<bool()>& condition) {
        return preview.waitUntil([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return condition();
        });
    }

    // The body of a reader page, or "" when it cannot be fetched.
    static std::string fetch(const std::string& url) {
        const auto scheme = url.find("://");
        const auto slash = url.find('/', scheme + 3);
        httplib::Client client(url.substr(0, slash));
        auto res = client.Get(url.substr(slash));
        return res && res->status == 200 ? res->body : std::string();
    }
};

// Wait until a preview watches, and return the reader URL it printed.
std::string startPreview(CliProcess& preview) {
    EXPECT_TRUE(preview.waitForOutput("Watching for changes"));
    const std::string& out = preview.output().out;
    const std::string marker = "Reader view: ";
    const auto at = out.find(marker);
    if (at == std::string::npos) return {};
    return out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
}

TEST_F(PreviewTest, ServesEachChangeAndLeavesNothingBehindOnCtrlC) {
    // An opener of our own that notes what it is asked to open.
    const fs::path bin = tmp.mkdir("bin");
    tmp.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    velto.setEnv("PATH", bin.string() + ":" + path);

    CliProcess preview(velto, {"docs", "preview", "--open"});
    const std::string url = startPreview(preview);
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    EXPECT_TRUE(url.ends_with("/docs/preview-test/")) << url;
    EXPECT_TRUE(eventually(preview, [&] { return tmp.read("bin/opened") == url + "\n"; }));
    EXPECT_NE(fetch(url).find("See <a href=\"/docs/preview-test/docs/page.md\">the page</a>"),
              std::string::npos);
    EXPECT_NE(fetch(url + "docs/page.md").find("First text."), std::string::npos);

    // Its temporary folder and its server, seen from outside.
    const auto folders = entriesStartingWith(tmp.path(), "velto-preview-");
    ASSERT_EQ(folders.size(), 1u);
    const auto servers = processesMentioning(folders[0].string());
    ASSERT_EQ(servers.size(), 1u);

    velto.work().write("docs/page.md", "# Page\n\nSecond text.\n");
    EXPECT_TRUE(eventually(preview, [&] {
        return fetch(url + "docs/page.md").find("Second text.") != std::string::npos;
    }));

    // A publish that fails (the platform refuses an empty page) is shown in
    // the terminal and on the pages, and the preview goes on.
    velto.work().write("docs/empty.md", "");
    ASSERT_TRUE(preview.waitUntil(
        [&] { return preview.output().err.find("Preview not updated:") != std::string::npos; }));
    EXPECT_TRUE(eventually(preview, [&] {
        return fetch(url).find("<div class=\"notice\" role=\"alert\">The last publish failed") !=
               std::string::npos;
    }));
    fs::remove(velto.workDir() / "docs/empty.md");
    velto.work().write("docs/new.md", "# New\n");
    EXPECT_TRUE(eventually(preview, [&] {
        const std::string page = fetch(url + "docs/new.md");
        return !page.empty() && page.find("class=\"notice\"") == std::string::npos;
    }));

    preview.signal(SIGINT);
    CliResult r = preview.wait();
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    EXPECT_NE(r.out.find("Preview stopped"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("interrupted"), std::string::npos) << r.err;
    EXPECT_TRUE(entriesStartingWith(tmp.path(), "velto-preview-").empty());
    EXPECT_TRUE(entriesStartingWith(tmp.path(), "velto-page-").empty());
    EXPECT_NE(::kill(servers[0], 0), 0);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(fetch(url).empty());
    // Nothing was written to the user's home: no credential store.
    EXPECT_FALSE(fs::exists(velto.home() / ".config/velto"));
}

// Quiet, the address stays on screen: each save adds its one line, not the
// publish's hundreds.
TEST_F(PreviewTest, QuietShowsTheAddressAndOneLinePerUpdate) {
    for (const bool variable : {false, true}) {
        SCOPED_TRACE(variable ? "VELTO_QUIET" : "--quiet");
        if (variable) velto.setEnv("VELTO_QUIET", "1");
        CliProcess preview(velto, variable ? std::vector<std::string>{"docs", "preview"}
                                           : std::vector<std::string>{"docs", "preview", "-q"});
        ASSERT_TRUE(preview.waitForOutput("Reader view: "));
        velto.work().write("docs/page.md", std::string("# Page\n\nQuiet text ") +
                                               (variable ? "two" : "one") + ".\n");
        ASSERT_TRUE(preview.waitForOutput("Preview updated: "));
        preview.signal(SIGINT);
        CliResult r = preview.wait();
        velto.unsetEnv("VELTO_QUIET");
        EXPECT_EQ(r.status, 130) << r.err;
        const auto at = r.out.find("/docs/preview-test/\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string url = r.out.substr(0, at + 19).substr(r.out.find("http://"));
        EXPECT_EQ(r.out, "✅ Reader view: " + url + "\n✅ Preview updated: " + url + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(PreviewTest, ProgramsItStartsGetTheEnvironmentWithoutTheToken) {
    velto.setEnv("VELTO_TOKEN", "velto_secret_0123456789abcdef");
    velto.setEnv("VELTO_PREVIEW_MARK", "kept");
    // An opener that keeps a copy of the environment it was given.
    const fs::path bin = tmp.mkdir("bin");
    tmp.write("bin/xdg-open",
              "#!/bin/sh\ncat /proc/$$/environ > \"$(dirname \"$0\")/env.tmp\"\n"
              "mv \"$(dirname \"$0\")/env.tmp\" \"$(dirname \"$0\")/env\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    velto.setEnv("PATH", bin.string() + ":" + path);

    CliProcess preview(velto, {"docs", "preview", "--open"});
    ASSERT_FALSE(startPreview(preview).empty());
    EXPECT_TRUE(eventually(preview, [&] { return fs::exists(bin / "env"); }));
    const auto folders = entriesStartingWith(tmp.path(), "velto-preview-");
    ASSERT_EQ(folders.size(), 1u);
    const auto servers = processesMentioning(folders[0].string());
    ASSERT_EQ(servers.size(), 1u);

    const struct {
        const char* child;
        fs::path environment;
    } children[] = {
        {"velto-platform", fs::path("/proc") / std::to_string(servers[0]) / "environ"},
        {"the opener", bin / "env"},
    };
    for (const auto& c : children) {
        const auto entries = environmentIn(c.environment);
        EXPECT_NE(std::find(entries.begin(), entries.end(), "VELTO_PREVIEW_MARK=kept"),
                  entries.end())
            << c.child;
        for (const auto& entry : entries)
            EXPECT_FALSE(entry.starts_with("VELTO_TOKEN=")) << c.child << ": " << entry;
    }

    preview.signal(SIGINT);
    EXPECT_EQ(preview.wait().status, 130);
}

TEST_F(PreviewTest, AServerThatDiesEndsThePreviewAndItsData) {
    CliProcess preview(velto, {"docs", "preview"});
    ASSERT_FALSE(startPreview(preview).empty());
    const auto folders = entriesStartingWith(tmp.path(), "velto-preview-");
    ASSERT_EQ(folders.size(), 1u);
    const auto servers = processesMentioning(folders[0].string());
    ASSERT_EQ(servers.size(), 1u);
    ::kill(servers[0], SIGKILL);
    CliResult r = preview.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("velto-platform stopped unexpectedly (exit status -1)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(entriesStartingWith(tmp.path(), "velto-preview-").empty());
}

TEST_F(PreviewTest, APreviewKilledOutrightLeavesItsFolderToTheNextOne) {
    fs::path left;
    {
        CliProcess killed(velto, {"docs", "preview"});
        ASSERT_FALSE(startPreview(killed).empty());
        const auto folders = entriesStartingWith(tmp.path(), "velto-preview-");
        ASSERT_EQ(folders.size(), 1u);
        left = folders[0];
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.wait().status, 128 + SIGKILL);
    }
    ASSERT_TRUE(fs::exists(left / "tokens.conf"));

    CliProcess next(velto, {"docs", "preview"});
    ASSERT_FALSE(startPreview(next).empty());
    const auto folders = entriesStartingWith(tmp.path(), "velto-preview-");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(folders[0], left);
    next.signal(SIGINT);
    EXPECT_EQ(next.wait().status, 130);
    EXPECT_TRUE(entriesStartingWith(tmp.path(), "velto-preview-").empty());
}

TEST_F(PreviewTest, MissingPlatformIsNamedWithWhatToInstall) {
    velto.setEnv("PATH", "/nonexistent");
    CliResult r = velto.run({"docs", "preview"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("velto-platform was not found beside velto or on PATH"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Install the velto-platform package"), std::string::npos) << r.out;
    EXPECT_TRUE(entriesStartingWith(tmp.path(), "velto-preview-").empty());
}

TEST_F(PreviewTest, APortThatIsNoNumberIsRefused) {
    CliResult r = velto.run({"docs", "preview", "--port", "80x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("invalid argument \"80x\" for \"--port\" flag"), std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace velto::test
