/*
 * Builds the docs command group and its init sub-command, and runs init. NewDocsInitCommand binds
 * each flag to a field of one shared options object; the parser fills it, and the handler passes
 * it to runDocsInit. That function settles name, slug and paths in turn, since the slug's default
 * can depend on the name, and hands the result to InitProject as its last step, so a refused value
 * stops it before then.
 */
#include <filesystem>

#include "cmd/commands.hpp"
#include "cmd/options.hpp"
#include "project/init.hpp"
#include "util/path.hpp"
#include "util/prompt.hpp"

namespace velto::cmd {

// Creates velto.yaml from the flags, prompting for what they leave out. All
// prompts come before InitProject checks for an existing file.
Status runDocsInit(const DocsInitOptions& f, const WorkingFolder& where) {
    // A folder that cannot be determined gives the name no default, and the
    // file is then written where the process runs, as a relative path.
    const auto known = where();
    const std::filesystem::path folder = known ? *known : std::filesystem::path();
    const std::string folderName = known ? project::GetCurrentFolderName(folder) : "";
    // The argument is the "answer yes" choice that docs publish fills from --yes. Init has no such
    // flag, and --no-prompt is dealt with in choose below.
    const auto prompts = util::PromptPolicy::ForThisProcess(false);
    // Flag value, else --no-prompt's value, else the prompt's answer.
    auto choose = [&](const std::string& flag, std::string unattended, const char* prompt,
                      const std::string& defaultValue) -> Result<std::string> {
        // An empty flag value counts as not given, so --name "" still leads to the prompt.
        if (!flag.empty()) return flag;
        if (f.noPrompt) return unattended;
        return util::PromptString(prompts, prompt, defaultValue);
    };

    // The two fallbacks differ here: --no-prompt takes the folder's name, while the prompt offers
    // no default.
    VELTO_TRY(name, choose(f.name, folderName, "Service name (human-readable display name):", ""));

    // The folder's name is preferred even when --name is given; the service name is used only when
    // the folder yields nothing, for example because it is unknown. This has to follow the name
    // prompt, as the name may come from there.
    std::string slugDefault = project::SanitizeForSlug(folderName);
    if (slugDefault.empty()) slugDefault = project::SanitizeForSlug(name);
    VELTO_TRY(slug,
              choose(f.slug, slugDefault, "Service slug (URL-friendly identifier):", slugDefault));

    VELTO_TRY(docsFolder, choose(f.docsFolder, "docs", "Documentation folder path:", "docs"));
    // Tested after choose, so a typed answer is held to the same rule as a flag value.
    if (util::IsPathTraversingParent(docsFolder))
        return Fail("security error: docs folder path cannot access parent directories");

    VELTO_TRY(readmePath, choose(f.readmePath, "README.md", "README file path:", "README.md"));
    if (util::IsPathTraversingParent(readmePath))
        return Fail("security error: readme path cannot access parent directories");

    if (util::IsPathTraversingParent(f.apiSpecPath))
        return Fail("security error: API spec path cannot access parent directories");

    // Description, tags, asset extensions and the API spec path come from their flags alone; no
    // prompt asks for them.
    return project::InitProject(folder, name, slug, f.description, f.tags, docsFolder, readmePath,
                                f.assetExtensions, f.apiSpecPath);
}

std::unique_ptr<cli::Command> NewDocsInitCommand(const WorkingFolder& where,
                                                 std::shared_ptr<DocsInitOptions> options) {
    auto cmd = std::make_unique<cli::Command>(
        "init", "Initialize a VeltoDocs project in the current directory",
        "Initialize a VeltoDocs project in the current directory.\n"
        "This command creates a velto.yaml file with the service configuration settings\n"
        "that you specify. This file is used by the 'velto docs publish' command to\n"
        "publish your documentation to the VeltoDocs platform.\n"
        "\n"
        "The organization will be determined from your API token when publishing.");
    // A caller may pass its own object to see what the parser wrote; without one the command makes
    // its own.
    if (!options) options = std::make_shared<DocsInitOptions>();
    DocsInitOptions& f = *options;
    cmd->addFlag(
        cli::TextFlag("name", 'n', &f.name, "", "Service name (human-readable display name)"));
    cmd->addFlag(
        cli::TextFlag("slug", '\0', &f.slug, "",
                      "Service slug (URL-friendly identifier, defaults to current folder name)"));
    cmd->addFlag(cli::TextFlag("description", 'd', &f.description, "", "Service description"));
    cmd->addFlag(cli::ListFlag("tags", 't', &f.tags, {}, "Tags for the service (comma-separated)"));
    // The default is bound as empty, not "docs", so that runDocsInit can tell a missing flag from
    // a given one and knows when to prompt. The README path works the same way.
    cmd->addFlag(cli::TextFlag("docs-folder", '\0', &f.docsFolder, "",
                               "Custom documentation folder path (default is 'docs')"));
    cmd->addFlag(cli::TextFlag("readme-path", '\0', &f.readmePath, "",
                               "Custom README file path (default is 'README.md')"));
    cmd->addFlag(cli::TextFlag("api-spec-path", '\0', &f.apiSpecPath, "",
                               "OpenAPI file that docs publish uploads with the pages (default "
                               "none)"));
    cmd->addFlag(cli::ListFlag("asset-extensions", '\0', &f.assetExtensions,
                               project::kDefaultAssetExtensions,
                               "Supported asset file extensions (comma-separated)"));
    cmd->addFlag(cli::BoolFlag("no-prompt", '\0', &f.noPrompt, false,
                               "Skip interactive prompts and use default values"));
    // The flags hold plain pointers into *options, so the handler's copy of the shared pointer is
    // what keeps them valid after this function returns.
    cmd->setHandler(
        [options, where](const cli::Invocation&) { return runDocsInit(*options, where); });
    return cmd;
}

std::unique_ptr<cli::Command> NewDocsCommand(const WorkingFolder& where) {
    auto docs = std::make_unique<cli::Command>(
        "docs", "Documentation management commands",
        "Commands for working with documentation in VeltoDocs platform.");
    // Prints its own help when no sub-command is named; a word that names
    // none is refused by the parser as a mistyped command.
    docs->setHandler(PrintHelpHandler());
    // Sub-commands get the function, not a folder: init, for one, calls it only when its handler
    // runs, so building the tree never fails for an unknown folder.
    docs->addCommand(NewDocsInitCommand(where));
    docs->addCommand(NewDocsPublishCommand(where));
    docs->addCommand(NewDocsCheckCommand(where));
    docs->addCommand(NewDocsPreviewCommand(where));
    return docs;
}

}  // namespace velto::cmd
