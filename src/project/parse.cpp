// Parsing velto.yaml: libyaml checks the syntax strictly, yaml-cpp builds the
// node tree, and this file maps it onto the record, refusing shapes the
// record cannot hold (a list where a text belongs) instead of guessing.

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <string>

#include "project/keys.hpp"
#include "project/load.hpp"
#include "project/yaml_syntax.hpp"
#include "project/yaml_value.hpp"

namespace velto::project {
namespace {

// Anything that is neither a list nor a mapping is called a scalar here, null included, so an
// error about an empty value ends in "not a scalar".
const char* kindName(const YAML::Node& node) {
    switch (node.Type()) {
        case YAML::NodeType::Sequence:
            return "a list";
        case YAML::NodeType::Map:
            return "a mapping";
        default:
            return "a scalar";
    }
}

Error shapeError(const YAML::Node& node, std::string_view key, std::string_view wanted) {
    const YAML::Mark mark = node.Mark();
    std::string where =
        mark.is_null() ? "" : fmt::format("line {}, column {}: ", mark.line + 1, mark.column + 1);
    return Error(fmt::format("{}{} must be {}, not {}", where, key, wanted, kindName(node)));
}

// A missing key and a key with nothing after it (`slug:` or `slug: null`) count as the same thing.
// The order matters: yaml-cpp throws when a missing node is asked for its type, so !node has to be
// tested before IsNull.
bool absent(const YAML::Node& node) {
    return !node || node.IsNull();
}

// Gives the scalar as it is spelled, without converting types: `slug: 123` reads as "123". Absent
// becomes an empty text, so callers cannot tell a missing key from an empty one. The map is const,
// so looking up a key does not add it to the tree.
Result<std::string> text(const YAML::Node& map, const char* key) {
    const YAML::Node node = map[key];
    if (absent(node)) return std::string();
    if (!node.IsScalar()) return Fail(shapeError(node, key, "a text"));
    return node.Scalar();
}

// An absent key and an empty list both give an empty vector.
Result<std::vector<std::string>> texts(const YAML::Node& map, const char* key, NodeBudget& budget) {
    const YAML::Node node = map[key];
    std::vector<std::string> out;
    if (absent(node)) return out;
    if (!node.IsSequence()) return Fail(shapeError(node, key, "a list of texts"));
    for (const auto& item : node) {
        // Charged before the item is stored, so a list that aliases blow up stops at the budget
        // instead of after it has been copied.
        VELTO_TRY_STATUS(budget.spend());
        // An empty item (`- ` alone) is kept as an empty text, so the result has as many entries
        // as the list in the file.
        if (absent(item)) {
            out.emplace_back();
            continue;
        }
        if (!item.IsScalar()) return Fail(shapeError(item, key, "a list of texts"));
        out.push_back(item.Scalar());
    }
    return out;
}

// For a scalar of the right shape but the wrong content, which it quotes. Callers have to
// establish that the node is a scalar first; shapeError covers the other shapes.
Error valueError(const YAML::Node& node, std::string_view key, std::string_view wanted) {
    const YAML::Mark mark = node.Mark();
    std::string where =
        mark.is_null() ? "" : fmt::format("line {}, column {}: ", mark.line + 1, mark.column + 1);
    return Error(fmt::format("{}{} must be {}, not \"{}\"", where, key, wanted, node.Scalar()));
}

// "a, b or c" for an error's list of allowed values.
template <std::size_t N>
std::string choices(const std::array<std::string_view, N>& values) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i) {
        // The separator goes in front of a value, so the last one gets " or ": with N = 3, i = 1
        // adds ", " and i = 2 adds " or ", giving "a, b or c".
        if (i > 0) out += i + 1 == N ? " or " : ", ";
        out += values[i];
    }
    return out;
}

// A text that must be one of `values`, or absent (empty).
template <std::size_t N>
Result<std::string> oneOf(const YAML::Node& map, const char* key, std::string_view name,
                          const std::array<std::string_view, N>& values) {
    // `key` finds the node while `name` is the dotted name used for a refused value, such as
    // config.siteRoot. A wrong shape is reported by text() under the bare key. The comparison is
    // exact, so case matters.
    auto read = text(map, key);
    if (!read || read->empty()) return read;
    if (std::ranges::find(values, *read) == values.end())
        return Fail(valueError(map[key], name, choices(values)));
    return read;
}

// true or false, or absent (false).
Result<bool> flag(const YAML::Node& map, const char* key, std::string_view name) {
    // The scalar's text is compared, not its YAML type: a quoted "true" passes, while yes, on and
    // True are refused.
    const YAML::Node node = map[key];
    if (absent(node)) return false;
    if (!node.IsScalar()) return Fail(shapeError(node, name, "true or false"));
    const std::string& value = node.Scalar();
    if (value == "true") return true;
    if (value == "false") return false;
    return Fail(valueError(node, name, "true or false"));
}

// A count of deletions, "N" or "N%" (N at most 100 with a percent sign).
Result<std::string> deletionLimit(const YAML::Node& map, const char* key, std::string_view name) {
    auto read = text(map, key);
    if (!read || read->empty()) return read;
    std::string_view digits = *read;
    const bool percent = digits.ends_with('%');
    if (percent) digits.remove_suffix(1);
    // Nine digits at most keeps the number below 1,000,000,000, which std::stoul holds on every
    // platform. "10%" leaves the digits "10"; "%" leaves none and is refused, as are "-5" and
    // "1.5".
    const bool number = !digits.empty() && digits.size() <= 9 &&
                        std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    // std::stoul throws on text without digits, so it must stay behind the !number test. The limit
    // of 100 applies to shares alone: "150" passes, "150%" does not. What is returned is the text
    // as written, percent sign included.
    if (!number || (percent && std::stoul(std::string(digits)) > 100))
        return Fail(valueError(map[key], name, "a count such as 50 or a share such as 10%"));
    return read;
}

// A mapping or nothing where a block of keys belongs.
Result<bool> block(const YAML::Node& node, std::string_view key) {
    // Three outcomes: a failure for a wrong shape, false for absent, true for a mapping. Callers
    // must test the Result itself before the bool inside it, since `!isBlock` asks about failure
    // and `!*isBlock` about absence.
    if (absent(node)) return false;
    if (!node.IsMap()) return Fail(shapeError(node, key, "a mapping"));
    return true;
}

// Move a read value into its field, or pass the failure on.
template <class T>
Status assign(T& field, Result<T> read) {
    // On failure the field keeps its old value. T is deduced from both arguments, so the reader's
    // result type has to match the field's type exactly.
    if (!read) return Fail(std::move(read).error());
    field = std::move(*read);
    return {};
}

Result<std::vector<api::ServiceLink>> links(const YAML::Node& map, NodeBudget& budget) {
    const YAML::Node node = map["links"];
    std::vector<api::ServiceLink> out;
    if (absent(node)) return out;
    if (!node.IsSequence()) return Fail(shapeError(node, "links", "a list"));
    for (const auto& item : node) {
        VELTO_TRY_STATUS(budget.spend());
        auto isBlock = block(item, "a link");
        if (!isBlock) return Fail(isBlock.error());
        api::ServiceLink link;
        // An empty list item still adds a link with empty fields, so the entries keep their
        // positions.
        if (*isBlock) {
            VELTO_TRY_STATUS(assign(link.Title, text(item, "title")));
            VELTO_TRY_STATUS(assign(link.Href, text(item, "href")));
            VELTO_TRY_STATUS(assign(link.Description, text(item, "description")));
        }
        out.push_back(std::move(link));
    }
    return out;
}

Result<std::vector<api::ServiceMetadata>> metadata(const YAML::Node& map, NodeBudget& budget) {
    const YAML::Node node = map["metadata"];
    std::vector<api::ServiceMetadata> out;
    if (absent(node)) return out;
    if (!node.IsSequence()) return Fail(shapeError(node, "metadata", "a list"));
    for (const auto& item : node) {
        VELTO_TRY_STATUS(budget.spend());
        auto isBlock = block(item, "a metadata item");
        if (!isBlock) return Fail(isBlock.error());
        api::ServiceMetadata entry;
        if (*isBlock) {
            VELTO_TRY_STATUS(assign(entry.Key, text(item, "key")));
            // The one field here that is not read as a text: it becomes JSON, and the conversion
            // draws on the same budget because a value can nest and repeat through aliases.
            VELTO_TRY_STATUS(assign(entry.Value, YamlToJson(item["value"], budget)));
            VELTO_TRY_STATUS(assign(entry.Description, text(item, "description")));
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Fields the file leaves out stay empty. Defaults are not filled in here, but by the functions in
// settings.cpp, which treat an empty field as unset.
Result<ServiceConfig> serviceConfig(const YAML::Node& map, NodeBudget& budget) {
    const YAML::Node node = map["config"];
    ServiceConfig out;
    auto isBlock = block(node, "config");
    if (!isBlock) return Fail(isBlock.error());
    if (!*isBlock) return out;
    VELTO_TRY_STATUS(assign(out.DocsFolder, text(node, "docsFolder")));
    VELTO_TRY_STATUS(assign(out.ReadmePath, text(node, "readmePath")));
    VELTO_TRY_STATUS(assign(out.AssetExtensions, texts(node, "assetExtensions", budget)));
    VELTO_TRY_STATUS(assign(out.ApiSpecPath, text(node, "apiSpecPath")));
    VELTO_TRY_STATUS(
        assign(out.SiteRoot, oneOf(node, "siteRoot", "config.siteRoot", kSiteRootValues)));
    VELTO_TRY_STATUS(assign(out.PageExtensions, texts(node, "pageExtensions", budget)));
    VELTO_TRY_STATUS(
        assign(out.UploadLinkedFiles, flag(node, "uploadLinkedFiles", "config.uploadLinkedFiles")));
    VELTO_TRY_STATUS(assign(out.Exclude, texts(node, "exclude", budget)));
    VELTO_TRY_STATUS(assign(out.MaxDelete, deletionLimit(node, "maxDelete", "config.maxDelete")));
    VELTO_TRY_STATUS(assign(out.OnDrift, oneOf(node, "onDrift", "config.onDrift", kOnDriftValues)));
    return out;
}

Result<std::vector<CheckRule>> checkRules(const YAML::Node& map, NodeBudget& budget) {
    const YAML::Node node = map["rules"];
    std::vector<CheckRule> out;
    auto isBlock = block(node, "check.rules");
    if (!isBlock) return Fail(isBlock.error());
    if (!*isBlock) return out;
    // Rules are gathered in the order of the file. The kind is taken as written, without a check
    // against known kinds; the severity is checked.
    for (const auto& entry : node) {
        VELTO_TRY_STATUS(budget.spend());
        if (!entry.first.IsScalar())
            return Fail(shapeError(entry.first, "a check.rules key", "a finding kind"));
        CheckRule rule{entry.first.Scalar(), {}};
        const YAML::Node value = entry.second;
        // Unlike most keys, a rule may not be left empty: `some-kind:` with nothing after it fails
        // here, because no severity could be assumed for it.
        if (absent(value) || !value.IsScalar())
            return Fail(shapeError(value, "check.rules." + rule.Kind, choices(kSeverityValues)));
        if (std::ranges::find(kSeverityValues, value.Scalar()) == kSeverityValues.end())
            return Fail(valueError(value, "check.rules." + rule.Kind, choices(kSeverityValues)));
        rule.Severity = value.Scalar();
        out.push_back(std::move(rule));
    }
    return out;
}

Result<CheckConfig> checkConfig(const YAML::Node& map, NodeBudget& budget) {
    const YAML::Node node = map["check"];
    CheckConfig out;
    auto isBlock = block(node, "check");
    if (!isBlock) return Fail(isBlock.error());
    if (!*isBlock) return out;
    VELTO_TRY_STATUS(assign(out.Ignore, texts(node, "ignore", budget)));
    VELTO_TRY_STATUS(
        assign(out.SiteRoot, oneOf(node, "siteRoot", "check.siteRoot", kCheckSiteRootValues)));
    VELTO_TRY_STATUS(assign(out.Rules, checkRules(node, budget)));
    return out;
}

// Read the record; aliases may make lists and values repeat, so everything
// read draws on one budget for the whole file.
Result<VeltoConfig> record(const YAML::Node& root, NodeBudget budget) {
    // The budget is this function's own copy, and the readers below take it by reference, so what
    // tags spends is gone for links, metadata and the rest. A reader taking it by value would
    // start from a fresh count.
    VeltoConfig out;
    VELTO_TRY_STATUS(assign(out.Service, text(root, "service")));
    VELTO_TRY_STATUS(assign(out.Slug, text(root, "slug")));
    VELTO_TRY_STATUS(assign(out.Description, text(root, "description")));
    VELTO_TRY_STATUS(assign(out.Repository, text(root, "repository")));
    VELTO_TRY_STATUS(assign(out.Tags, texts(root, "tags", budget)));
    VELTO_TRY_STATUS(assign(out.Links, links(root, budget)));
    VELTO_TRY_STATUS(assign(out.Metadata, metadata(root, budget)));
    VELTO_TRY_STATUS(assign(out.DocsPath, text(root, "docsPath")));
    VELTO_TRY_STATUS(assign(out.Config, serviceConfig(root, budget)));
    VELTO_TRY_STATUS(assign(out.Check, checkConfig(root, budget)));
    return out;
}

}  // namespace

Result<VeltoConfig> parseVeltoYaml(std::string_view text) {
    // Has to come before the load, so that text the strict check refuses does not reach yaml-cpp.
    VELTO_TRY_STATUS(CheckYamlSyntax(text));
    // yaml-cpp reports trouble by throwing, also while nodes are being read, so record() runs
    // inside the try as well and callers see a Result alone.
    try {
        const YAML::Node root = YAML::Load(std::string(text));
        // An empty file, or one of comments only, is an empty record.
        if (absent(root)) return VeltoConfig{};
        if (!root.IsMap()) return Fail(shapeError(root, "the file", "a mapping of keys"));
        // The allowance is derived from the length of the text, since a few bytes of aliases can
        // stand for a very large tree.
        return record(root, NodeBudget::ForFile(text.size()));
    } catch (const YAML::Exception& e) {
        // YAML::Exception is itself a std::exception, so this handler must stay first to keep the
        // position. The bare msg is used because what() adds yaml-cpp's own prefix and position.
        if (e.mark.is_null()) return Fail(e.msg);
        return Fail(
            fmt::format("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

}  // namespace velto::project
