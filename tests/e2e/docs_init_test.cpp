// velto docs init run as a user would: flags, defaults, prompts, refusals.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.hpp"

namespace velto::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The tests start the built velto through `env -C` in a folder made for them, then compare its
// exit status, its output and the resulting velto.yaml with literal text. InFolder makes that
// folder and builds the command line; its run is unattended, while the prompt tests hand the same
// wrapped words to a PtySession and answer on a pseudo-terminal. The folder name is itself an
// input, because the default slug, and with --no-prompt the service name, come from it. This block
// is how the file ends when no flag or answer touches the config values.
const char* const kDefaultConfigBlock =
    "config:\n"
    "    docsFolder: docs\n"
    "    readmePath: README.md\n"
    "    assetExtensions:\n"
    "        - .png\n"
    "        - .jpg\n"
    "        - .jpeg\n"
    "        - .gif\n"
    "        - .svg\n";

// velto run from a sub-folder of the runner's working folder (by way of
// env -C), so that tests control the folder name the command sees.
class InFolder {
public:
    // The initializer of m_dir calls m_env.workDir(), so m_env has to stay declared before m_dir:
    // members are built in declaration order.
    explicit InFolder(const std::string& name) : m_dir(m_env.workDir() / name) {
        // env -C fails on a folder that does not exist, so it is made before the first run.
        fs::create_directories(m_dir);
    }
    CliResult run(Words words, std::string_view input = {}) const {
        return m_env.run(wrap(std::move(words)), input);
    }
    // {"docs", "init"} becomes -C, the folder, the velto binary, docs, init. env changes folder
    // and then turns into velto, so the exit status seen is velto's own. Public because PtySession
    // takes the runner and the words separately.
    Words wrap(Words words) const {
        Words all = {"-C", m_dir.string(), VELTO_BINARY};
        all.insert(all.end(), words.begin(), words.end());
        return all;
    }
    const fs::path& dir() const { return m_dir; }
    const CliRunner& runner() const { return m_env; }
    std::string file() const { return ReadFile(m_dir / "velto.yaml"); }
    // fs::exists follows links, so a link that leads nowhere counts as absent here.
    bool exists() const { return fs::exists(m_dir / "velto.yaml"); }

private:
    CliRunner m_env{"/usr/bin/env"};
    fs::path m_dir;
};

// The folder must exist, since fs::canonical throws otherwise. The expected path has symbolic
// links resolved, which matters where the temporary folder is reached through one.
std::string successOutput(const fs::path& dir) {
    return "✅ Successfully initialized VeltoDocs project!\n"
           "Configuration file: " +
           (fs::canonical(dir) / "velto.yaml").string() +
           "\n"
           "ℹ️ \nYou can now edit this file to customize your project settings.\n"
           "ℹ️ Organization will be determined from your API token when publishing.\n"
           "ℹ️ Use 'velto docs publish' to publish your documentation.\n";
}

// The name keeps the folder's capitals and blank, while the slug is lower-cased with a hyphen:
// "Payment Service" gives payment-service.
TEST(DocsInit, NoPromptTakesFolderNameAndDefaults) {
    InFolder folder("Payment Service");
    CliResult r = folder.run({"docs", "init", "--no-prompt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, successOutput(folder.dir()));
    EXPECT_EQ(r.err, "");
    // Comparing the whole file also shows that description and tags, when not given, are left out
    // rather than written empty.
    EXPECT_EQ(folder.file(), std::string("service: Payment Service\n"
                                         "slug: payment-service\n") +
                                 kDefaultConfigBlock);
    // The word struct is needed because stat is also the name of the function called below.
    struct stat st {};
    ASSERT_EQ(::stat((folder.dir() / "velto.yaml").c_str(), &st), 0);
    // st_mode also holds the file type, so a regular file reads 0100644; the mask leaves the 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The four values that have prompts are all given as flags, so nothing is asked even without
// --no-prompt. The slug is taken as typed, "My Slug", and is not reshaped like one derived from a
// folder name.
TEST(DocsInit, FlagsAreWrittenUnchanged) {
    InFolder folder("proj");
    CliResult r =
        folder.run({"docs", "init", "--name", "Orders: API", "--slug", "My Slug", "-d",
                    "Order intake", "--tags", "orders,123", "--docs-folder", "manual/guides",
                    "--readme-path", "docs/INTRO.md", "--asset-extensions", ""});
    ASSERT_EQ(r.status, 0) << r.err;
    // Quotes appear only where YAML would read something else: "Orders: API" holds a colon and a
    // blank, and a bare 123 would be a number. The empty --asset-extensions removes the whole key.
    EXPECT_EQ(folder.file(),
              "service: \"Orders: API\"\n"
              "slug: My Slug\n"
              "description: Order intake\n"
              "tags:\n"
              "    - orders\n"
              "    - \"123\"\n"
              "config:\n"
              "    docsFolder: manual/guides\n"
              "    readmePath: docs/INTRO.md\n");
}

// The OpenAPI file is set with the rest, so that a new project publishes it
// without an edit; unlike the folders it has no prompt, and none by default.
TEST(DocsInit, ApiSpecPathGoesIntoTheConfigBlock) {
    // Emptying the extensions leaves apiSpecPath as the last key, so the expected text shows its
    // place right after readmePath.
    InFolder folder("proj");
    CliResult r = folder.run({"docs", "init", "--no-prompt", "--asset-extensions", "",
                              "--api-spec-path", "api/openapi.yaml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder.file(),
              "service: proj\n"
              "slug: proj\n"
              "config:\n"
              "    docsFolder: docs\n"
              "    readmePath: README.md\n"
              "    apiSpecPath: api/openapi.yaml\n");
}

// A carriage return, a control character or edge blanks once came back
// altered (or lost) when the file was read; now they are escaped.
TEST(DocsInit, TextsAreWrittenToReadBackTheSame) {
    InFolder folder("proj");
    // In the C++ literal, \t ends before "here", and the blank after \x01 ends the hex escape. The
    // comma splits the tags in two: #x would start a YAML comment if left bare, and a: b would
    // become a mapping.
    CliResult r = folder.run({"docs", "init", "--no-prompt", "--name", "Svc\r", "-d",
                              " Tab\there\x01 ", "--tags", "#x,a: b"});
    ASSERT_EQ(r.status, 0) << r.err;
    // YAML knows backslash escapes only inside double quotes, so these values need that style. The
    // slug still comes from the folder, not from the odd name.
    EXPECT_EQ(folder.file(), std::string("service: \"Svc\\r\"\n"
                                         "slug: proj\n"
                                         "description: \" Tab\\there\\x01 \"\n"
                                         "tags:\n"
                                         "    - \"#x\"\n"
                                         "    - \"a: b\"\n") +
                                 kDefaultConfigBlock);
}

// A Cyrillic folder name yields no slug here, so "Billing Core" supplies billing-core. With only
// --name given and no terminal, the other prompts take their defaults instead of failing.
TEST(DocsInit, SlugFallsBackToTheNameWhenTheFolderGivesNone) {
    InFolder folder("Платёж");
    CliResult r = folder.run({"docs", "init", "--name", "Billing Core"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(folder.file(),
              std::string("service: Billing Core\nslug: billing-core\n") + kDefaultConfigBlock);
}

TEST(DocsInit, UnattendedFailuresWriteNothing) {
    struct Case {
        Words words;
        std::string error;
    };
    // The first case fails because the service name is the one prompt without a default. An
    // absolute path gets the same refusal as a climbing one. "notes/../../README.md" shows that
    // looking at the start is not enough: notes/.. returns to the project folder and the next ..
    // leaves it. In the last case \xe9 opens a three-byte UTF-8 sequence, which \x01 cannot
    // continue.
    const Case cases[] = {
        {{"docs", "init"},
         "non-interactive terminal detected but no default value provided for prompt: Service "
         "name (human-readable display name):"},
        {{"docs", "init", "--no-prompt", "--docs-folder", "../docs"},
         "security error: docs folder path cannot access parent directories"},
        {{"docs", "init", "--name", "x", "--docs-folder", "/srv/docs"},
         "security error: docs folder path cannot access parent directories"},
        {{"docs", "init", "--no-prompt", "--readme-path", "/tmp/README.md"},
         "security error: readme path cannot access parent directories"},
        {{"docs", "init", "--no-prompt", "--readme-path", "notes/../../README.md"},
         "security error: readme path cannot access parent directories"},
        {{"docs", "init", "--no-prompt", "--api-spec-path", "../api/openapi.yaml"},
         "security error: API spec path cannot access parent directories"},
        // YAML cannot hold the byte, and a replacement would change the name.
        {{"docs", "init", "--no-prompt", "--name", "Caf\xe9\x01"},
         "failed to create configuration: service is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        InFolder folder("proj");
        CliResult r = folder.run(c.words);
        EXPECT_EQ(r.status, 1) << c.error;
        // The message is expected twice, as the first line and again as the last; what is printed
        // between them is not compared.
        EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\n")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n❌ " + c.error + "\n")) << r.err;
        EXPECT_EQ(r.out, "") << c.error;
        EXPECT_FALSE(folder.exists()) << c.error;
    }
}

TEST(DocsInit, ExistingFileIsNeverChanged) {
    InFolder folder("proj");
    ASSERT_EQ(folder.run({"docs", "init", "--no-prompt"}).status, 0);
    const std::string first = folder.file();
    // The different name matters: a run with the same flags would write the same bytes, and an
    // overwrite would go unnoticed.
    CliResult r = folder.run({"docs", "init", "--no-prompt", "--name", "Other"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ℹ️ 💡 To reinitialize, delete the existing velto.yaml first\n");
    EXPECT_TRUE(r.err.ends_with("\n❌ velto.yaml already exists in this directory\n")) << r.err;
    EXPECT_EQ(folder.file(), first);

    // A link in the file's place is not followed, even when it leads nowhere.
    InFolder linked("linked");
    // A check that follows links would find nothing here, and opening the path for writing could
    // then create elsewhere.yaml through the link.
    fs::create_symlink(linked.dir() / "elsewhere.yaml", linked.dir() / "velto.yaml");
    r = linked.run({"docs", "init", "--no-prompt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("❌ velto.yaml already exists in this directory\n")) << r.err;
    // The target is checked rather than linked.exists(), which would be false for the dangling
    // link and prove nothing about it.
    EXPECT_FALSE(fs::exists(linked.dir() / "elsewhere.yaml"));
}

// Each answer is sent only after its prompt has appeared, which pins the order. The name is
// trimmed of its edge blanks, an empty line accepts the default in brackets, and the slug default
// comes from the folder "Web Shop", not from the name just typed.
TEST(DocsInit, PromptsInOrderWithDefaults) {
    InFolder folder("Web Shop");
    PtySession pty(folder.runner(), folder.wrap({"docs", "init"}));
    ASSERT_TRUE(pty.waitFor("Service name (human-readable display name): "));
    pty.sendLine("  Shop Front  ");
    ASSERT_TRUE(pty.waitFor("Service slug (URL-friendly identifier): [web-shop] "));
    pty.sendLine("");
    ASSERT_TRUE(pty.waitFor("Documentation folder path: [docs] "));
    pty.sendLine("guides");
    ASSERT_TRUE(pty.waitFor("README file path: [README.md] "));
    pty.sendLine("");
    ASSERT_TRUE(pty.waitFor("Successfully initialized VeltoDocs project!"));
    EXPECT_EQ(pty.wait(), 0);
    EXPECT_EQ(folder.file(),
              "service: Shop Front\n"
              "slug: web-shop\n"
              "config:\n"
              "    docsFolder: guides\n"
              "    readmePath: README.md\n"
              "    assetExtensions:\n"
              "        - .png\n"
              "        - .jpg\n"
              "        - .jpeg\n"
              "        - .gif\n"
              "        - .svg\n");
}

// --name skips the first question, so the slug prompt is the first to wait for. Were the existence
// check moved ahead of the prompts, that first wait would fail. The answer "s" differs from the
// stored slug, so an overwrite would show.
TEST(DocsInit, PromptsComeBeforeTheExistenceCheck) {
    InFolder folder("proj");
    ASSERT_EQ(folder.run({"docs", "init", "--no-prompt"}).status, 0);
    const std::string first = folder.file();
    PtySession pty(folder.runner(), folder.wrap({"docs", "init", "--name", "N"}));
    ASSERT_TRUE(pty.waitFor("Service slug (URL-friendly identifier): [proj] "));
    pty.sendLine("s");
    ASSERT_TRUE(pty.waitFor("Documentation folder path: [docs] "));
    pty.sendLine("");
    ASSERT_TRUE(pty.waitFor("README file path: [README.md] "));
    pty.sendLine("");
    ASSERT_TRUE(pty.waitFor("velto.yaml already exists in this directory"));
    EXPECT_EQ(pty.wait(), 1);
    EXPECT_EQ(folder.file(), first);
}

}  // namespace
}  // namespace velto::test
