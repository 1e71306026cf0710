/*
 * Checks one velto.yaml and turns what is wrong with it into findings. The text is parsed twice:
 * by the project loader, for the typed record, and by yaml-cpp, for a tree that still has the
 * unknown keys and the place of each node. `checkProjectFile` finds and reads the file, then hands
 * its text to a `ProjectFileChecker`, which goes through keys, required values and paths in that
 * order. Trouble in reaching or reading the file fails the call, while a text the loader refuses
 * is a finding and an empty optional.
 */
#include "check/project_file.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <span>

#include "check/line_index.hpp"
#include "cli/find.hpp"
#include "product/user_errors.hpp"
#include "project/keys.hpp"
#include "project/load.hpp"
#include "project/project.hpp"
#include "project/settings.hpp"
#include "publish/project_files.hpp"
#include "util/file_system.hpp"
#include "util/path.hpp"

namespace velto::check {
namespace {

namespace fs = std::filesystem;
using Keys = std::span<const std::string_view>;

// Keys this few edits from a known one are taken for a misspelling of it.
constexpr std::size_t kMisspelt = 2;

// Good for one `run` on one text. It keeps a view of the text and a reference to the caller's
// vector, so both must outlive it; findings already in the vector stay there.
class ProjectFileChecker {
public:
    ProjectFileChecker(std::string_view text, std::vector<Finding>& out)
        : m_text(text), m_index(text), m_out(out) {}

    // Return the record even when findings were added, so a caller must look at the findings and
    // the usable flags as well. Only a text that cannot be parsed gives no record.
    std::optional<ProjectFile> run(const fs::path& root) {
        auto parsed = project::parseVeltoYaml(m_text);
        if (!parsed) {
            // The loader reports a failure as one text, so the position has to be taken out of it
            // before the finding can be placed.
            const PlacedMessage placed = placeMessage(parsed.error().text());
            add(placed.position, Severity::Error, placed.message);
            return std::nullopt;
        }
        ProjectFile file{std::move(*parsed), root};
        // parseVeltoYaml has read the same text, so this cannot fail.
        try {
            m_root = YAML::Load(std::string(m_text));
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // Unknown keys can only be looked for in a map. The two checks after this work on the
        // record, so they run whatever the top node is.
        if (m_root.IsMap()) checkKeys();
        checkRequired(file.config);
        checkPaths(file, root);
        return file;
    }

private:
    std::string_view m_text;
    LineIndex m_index;
    std::vector<Finding>& m_out;
    YAML::Node m_root;

    // Each finding names the file by its bare name, not by the folder it was found in.
    void add(TextPosition at, Severity severity, std::string message) {
        m_out.push_back(
            {std::string(project::kVeltoYaml), at.line, at.column, severity, std::move(message)});
    }

    // yaml-cpp counts lines and columns from 0, while findings start at {1, 1}, so a mark goes
    // through its offset in the text instead of being copied. A node that did not come from the
    // text, such as the undefined one `keyOf` returns for an absent key, has a null mark and is
    // placed at the start of the file.
    TextPosition placeOf(const YAML::Node& node) {
        const YAML::Mark mark = node.Mark();
        if (mark.is_null()) return {1, 1};
        return m_index.at(m_index.offsetOf(static_cast<std::size_t>(mark.line),
                                           static_cast<std::size_t>(mark.column)));
    }

    // The node of a key, from the top or inside `config`; empty when absent.
    YAML::Node valueOf(std::string_view key, bool inConfig = false) const {
        const YAML::Node block = inConfig ? m_root["config"] : m_root;
        if (!block || !block.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
        return block[std::string(key)];
    }

    // The node of the key itself, which has a place even when its value is
    // empty; empty when absent.
    YAML::Node keyOf(std::string_view key, bool inConfig = false) const {
        const YAML::Node block = inConfig ? m_root["config"] : m_root;
        if (block && block.IsMap())
            for (const auto& entry : block)
                if (entry.first.IsScalar() && entry.first.Scalar() == key) return entry.first;
        return YAML::Node(YAML::NodeType::Undefined);
    }

    // Anything but a map is passed over without a finding, so callers may hand in a block that is
    // absent or a list item that is a plain scalar.
    void checkBlock(const YAML::Node& block, Keys known, std::string_view where) {
        if (!block || !block.IsMap()) return;
        for (const auto& entry : block) {
            const std::string key = entry.first.Scalar();
            if (std::find(known.begin(), known.end(), key) != known.end()) continue;
            reportUnknown(entry.first, key, known, where);
        }
    }

    // Adds exactly one finding for each key, from the most helpful guess to the least: a
    // misspelling, a config key at the top level, then plain unknown. The first two are errors,
    // since a setting the user meant to give is lost; the last is only a warning.
    void reportUnknown(const YAML::Node& node, const std::string& key, Keys known,
                       std::string_view where) {
        for (std::string_view candidate : known) {
            // The first candidate within the limit wins, not the nearest, so the order of the
            // known keys matters. With "service" in the list, "servce" is one edit away and is
            // reported as a misspelling of it.
            if (cli::Levenshtein(key, candidate, true) > kMisspelt) continue;
            add(placeOf(node), Severity::Error,
                fmt::format("unknown key '{}'{}; did you mean '{}'?", key, where, candidate));
            return;
        }
        // The right key in the wrong block is as good as lost.
        const bool configKey = std::find(project::kConfigKeys.begin(), project::kConfigKeys.end(),
                                         key) != project::kConfigKeys.end();
        // An empty `where` stands for the top level, the one block where this advice is right.
        if (configKey && where.empty()) {
            add(placeOf(node), Severity::Error,
                fmt::format("'{}' is ignored here; it belongs in the config block", key));
            return;
        }
        add(placeOf(node), Severity::Warning,
            fmt::format("unknown key '{}'{} is ignored", key, where));
    }

    void checkKeys() {
        checkBlock(m_root, project::kTopLevelKeys, "");
        checkBlock(m_root["config"], project::kConfigKeys, " in config");
        checkBlock(m_root["check"], project::kCheckKeys, " in check");
        for (const char* list : {"links", "metadata"}) {
            const YAML::Node items = m_root[list];
            if (!items || !items.IsSequence()) continue;
            // Compared as a string_view so that the characters are compared and not the pointers
            // of two literals.
            const Keys known = list == std::string_view("links") ? Keys(project::kLinkKeys)
                                                                 : Keys(project::kMetadataKeys);
            for (const auto& item : items)
                checkBlock(item, known, fmt::format(" in a {} item", list));
        }
    }

    void checkRequired(const project::VeltoConfig& config) {
        if (config.Service.empty())
            add(placeOf(keyOf("service")), Severity::Error, "service is required");
        // An empty slug stops here, so that it is not also reported as badly formed. The place is
        // that of the key, because "slug:" with nothing after it has no value to point at.
        if (config.Slug.empty()) {
            add(placeOf(keyOf("slug")), Severity::Error, "slug is required");
            return;
        }
        // Must match the whole slug: "my-api2" passes, while "My-api", "my--api" and "-api" do
        // not. Static, so the pattern is compiled once.
        static const RE2 kSlug("[a-z0-9]+(?:-[a-z0-9]+)*");
        if (!RE2::FullMatch(config.Slug, kSlug))
            add(placeOf(valueOf("slug")), Severity::Error,
                fmt::format("slug '{}' must be lower-case letters and digits in words joined by "
                            "single hyphens",
                            config.Slug));
    }

    // One configured path: refused when it could leave the project folder,
    // reported when it names nothing; return whether it can be read.
    bool checkPath(const fs::path& root, std::string_view key, const std::string& value,
                   const YAML::Node& node, std::string_view what) {
        // Tested on the text of the path before the disk is touched, so a refused path is never
        // examined.
        if (util::IsPathTraversingParent(value)) {
            add(placeOf(node), Severity::Error,
                fmt::format("security error: {} cannot access parent directories", key));
            return false;
        }
        // Three outcomes: present, absent, or a failure to find out. The last two are both errors
        // but are worded apart, so that a path that cannot be examined is not reported as missing.
        auto present = util::StatIfPresent(root / value);
        if (present && *present) return true;
        add(placeOf(node), Severity::Error,
            present ? fmt::format("{} '{}' does not exist", what, value)
                    : fmt::format("{} '{}' cannot be examined: {}", what, value,
                                  present.error().text()));
        return false;
    }

    // Also completes the record: the default docs path is written into `file.config`, and has to
    // be there before `DocsFolder` and `projectOf` read it.
    void checkPaths(ProjectFile& file, const fs::path& root) {
        project::VeltoConfig& config = file.config;
        if (config.DocsPath.empty()) config.DocsPath = project::kDefaultDocsPath;
        const bool inConfig = !config.Config.DocsFolder.empty();
        // The finding has to name and point at the key the user wrote, which is docsFolder inside
        // config or docsPath at the top.
        const char* docsKey = inConfig ? "docsFolder" : "docsPath";
        file.docsFolderUsable = checkPath(root, docsKey, project::DocsFolder(config),
                                          valueOf(docsKey, inConfig), "documentation folder");
        if (!config.Config.ReadmePath.empty()) {
            file.readmeUsable = checkPath(root, "readmePath", config.Config.ReadmePath,
                                          valueOf("readmePath", true), "README");
        } else {
            // Nobody asked for the default README by name, so its absence only leaves the flag
            // false and adds no finding. The same goes for an API file that is not configured.
            auto present = util::StatIfPresent(root / project::kDefaultReadmePath);
            file.readmeUsable = present && *present;
        }
        if (!config.Config.ApiSpecPath.empty())
            file.apiSpecUsable = checkPath(root, "apiSpecPath", config.Config.ApiSpecPath,
                                           valueOf("apiSpecPath", true), "OpenAPI file");
        // A file that leads out of the project through a symbolic link, or is
        // not a regular file, is refused by a publish before anything is sent.
        if (auto contained = publish::checkConfiguredFiles(project::projectOf(root, config));
            !contained) {
            // The message belongs to no one key here, so it is placed at the start of the file.
            // All three flags are cleared even if one path is at fault, which overrides what the
            // checks above set.
            add({1, 1}, Severity::Error, contained.error().text());
            file.docsFolderUsable = file.readmeUsable = file.apiSpecUsable = false;
        }
    }
};

}  // namespace

Result<std::optional<ProjectFile>> checkProjectFile(const fs::path& folder,
                                                    std::vector<Finding>& out) {
    auto root = util::ResolvePath(folder);
    if (!root) return Fail(Error::Wrap("could not get current working directory", root.error()));
    const fs::path path = *root / project::kVeltoYaml;
    // A failed look and an absent file are kept apart, so that `NoVeltoYamlError` is returned only
    // when the file is known not to be there.
    auto present = util::StatIfPresent(path);
    if (!present) return Fail(Error::Wrap("could not check velto.yaml", present.error()));
    if (!*present) return Fail(product::NoVeltoYamlError());
    auto text = project::readVeltoYamlFile(path);
    if (!text) return Fail(Error::Wrap("could not read velto.yaml", text.error()));
    // The checker only views `*text`, which is local, so it is built, run and dropped within this
    // statement.
    return ProjectFileChecker(*text, out).run(*root);
}

}  // namespace velto::check
