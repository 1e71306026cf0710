// The OpenAPI check reads the document with the project's YAML reader, which
// also reads JSON and gives every value its place in the text. JSON that it
// cannot take (escaped surrogate pairs, say) is read by the JSON reader
// instead; its findings then have no place and are put at the file's start.

#include "check/openapi.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <variant>

#include "check/line_index.hpp"
#include "project/yaml_syntax.hpp"
#include "util/input_file.hpp"

namespace velto::check {
namespace {

struct Tree {
    YAML::Node root;
    bool placed = true;  // whether the nodes' marks point into the text
};

bool looksLikeJson(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// Read the text as a tree, or return where and why it cannot be read. Text
// that looks like JSON must be JSON: YAML would take some broken JSON (a key
// with no value) for something else.
std::variant<Tree, PlacedMessage> readTree(std::string_view text, LineIndex& index) {
    std::optional<nlohmann::json> json;
    if (looksLikeJson(text)) {
        try {
            json = nlohmann::json::parse(text);
        } catch (const nlohmann::json::parse_error& e) {
            std::string what = e.what();
            const std::size_t colon = what.find(": ", what.find("column"));
            if (colon != std::string::npos) what = what.substr(colon + 2);
            return PlacedMessage{index.at(e.byte > 0 ? e.byte - 1 : 0), "not valid JSON: " + what};
        } catch (const std::exception& e) {
            return PlacedMessage{{1, 1}, e.what()};
        }
    }
    auto syntax = project::CheckYamlSyntax(text);
    if (syntax) {
        try {
            return Tree{YAML::Load(std::string(text)), true};
        } catch (const YAML::Exception& e) {
            syntax = Fail(e.msg);
        }
    }
    if (!json) return placeMessage(syntax.error().text());
    // Valid JSON the YAML reader cannot take (an escaped surrogate pair,
    // say): read it again as written out plainly, without places.
    try {
        return Tree{
            YAML::Load(json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)),
            false};
    } catch (const std::exception& e) {
        return PlacedMessage{{1, 1}, e.what()};
    }
}

class OpenApiChecker {
public:
    OpenApiChecker(std::string_view text, const std::string& path)
        : m_text(text), m_path(path), m_index(text) {}

    std::vector<Finding> run() {
        std::string_view body = m_text;
        if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
        if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            add({1, 1}, Severity::Error, "the file is empty");
            return std::move(m_out);
        }
        auto tree = readTree(m_text, m_index);
        if (auto* failed = std::get_if<PlacedMessage>(&tree)) {
            add(failed->position, Severity::Error, failed->message);
            return std::move(m_out);
        }
        m_tree = std::get<Tree>(std::move(tree));
        checkRoot(m_tree.root);
        return std::move(m_out);
    }

private:
    std::string_view m_text;
    const std::string& m_path;
    LineIndex m_index;
    Tree m_tree;
    std::vector<Finding> m_out;

    void add(TextPosition at, Severity severity, std::string message) {
        m_out.push_back({m_path, at.line, at.column, severity, std::move(message)});
    }

    TextPosition placeOf(const YAML::Node& node) {
        const YAML::Mark mark = node.Mark();
        if (!m_tree.placed || mark.is_null()) return {1, 1};
        return m_index.at(m_index.offsetOf(static_cast<std::size_t>(mark.line),
                                           static_cast<std::size_t>(mark.column)));
    }

    static std::optional<std::string> scalar(const YAML::Node& node) {
        if (!node || !node.IsScalar()) return std::nullopt;
        return node.Scalar();
    }

    void checkRoot(const YAML::Node& root) {
        if (!root.IsMap()) {
            add(placeOf(root), Severity::Error, "the top level is not a mapping of keys");
            return;
        }
        const auto openapi = scalar(root["openapi"]);
        const auto swagger = scalar(root["swagger"]);
        bool optionalPaths = false;
        if (root["openapi"]) {
            if (!openapi || !openapi->starts_with("3."))
                add(placeOf(root["openapi"]), Severity::Error,
                    fmt::format("openapi version '{}' is not 3.x", openapi.value_or("")));
            // From 3.1 on a document may describe only webhooks or components.
            optionalPaths = openapi && !openapi->starts_with("3.0");
        } else if (root["swagger"]) {
            if (swagger != "2.0")
                add(placeOf(root["swagger"]), Severity::Error,
                    fmt::format("swagger version '{}' is not 2.0", swagger.value_or("")));
        } else {
            add({1, 1}, Severity::Error, "no 'openapi' (3.x) or 'swagger' (2.0) version key");
            return;
        }
        const YAML::Node paths = root["paths"];
        if (!paths) {
            if (!(optionalPaths && (root["webhooks"] || root["components"])))
                add({1, 1}, Severity::Error, "no 'paths' key: the document describes no API");
            return;
        }
        if (!paths.IsMap()) {
            add(placeOf(paths), Severity::Error, "'paths' is not a mapping of paths");
            return;
        }
        checkOperationIds(paths);
    }

    void checkOperationIds(const YAML::Node& paths) {
        static constexpr std::string_view kMethods[] = {"get",     "put",  "post",  "delete",
                                                        "options", "head", "patch", "trace"};
        std::unordered_map<std::string, TextPosition> seen;
        for (const auto& path : paths) {
            if (!path.second.IsMap()) continue;
            for (std::string_view method : kMethods) {
                const YAML::Node operation = path.second[std::string(method)];
                if (!operation || !operation.IsMap()) continue;
                const YAML::Node idNode = operation["operationId"];
                const auto id = scalar(idNode);
                if (!id) continue;
                const TextPosition at = placeOf(idNode);
                auto [first, inserted] = seen.emplace(*id, at);
                if (inserted) continue;
                add(at, Severity::Warning,
                    fmt::format("duplicate operationId '{}' (first used at line {})", *id,
                                first->second.line));
            }
        }
    }
};

}  // namespace

std::vector<Finding> checkOpenApi(std::string_view text, const std::string& path) {
    return OpenApiChecker(text, path).run();
}

Result<std::vector<Finding>> checkOpenApiFile(const std::string& file, const std::string& path) {
    VELTO_TRY(input, util::InputFile::OpenRegular(file));
    VELTO_TRY(text, input.readAll(kMaxApiSpecSize));
    if (text.size() > kMaxApiSpecSize)
        return Fail(fmt::format("{} is larger than {} MiB", file, kMaxApiSpecSize >> 20));
    return checkOpenApi(text, path);
}

Status refuseNonOpenApiFile(const std::string& path) {
    auto findings = checkOpenApiFile(path, path);
    if (!findings) return Fail(Error::Wrap("could not read spec file", findings.error()));
    for (const Finding& finding : *findings) {
        if (finding.severity != Severity::Error) continue;
        return Fail(fmt::format("{} is not an OpenAPI or Swagger document: line {}, column {}: {}",
                                path, finding.line, finding.column, finding.message));
    }
    return {};
}

}  // namespace velto::check
