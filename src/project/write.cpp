// yaml-cpp's emitter pads list items to the indent width ("-   a" with an
// indent of four) and spells some texts so that they read back differently,
// so the block layout is written here and each text is spelled by
// SpellYamlText. What is written is read back before it is handed out: a
// file that would not give the same record is refused, never written.

#include "project/write.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "project/load.hpp"
#include "project/yaml_text.hpp"

namespace velto::project {
namespace {

using nlohmann::ordered_json;

// The step for a block under a key. A block inside a list item moves in by two instead, the width
// of "- ".
constexpr int kIndent = 4;

// Walks the JSON tree and appends YAML lines to m_out; entries and items recurse through nested,
// passing the column down. A list `links` holding one link with title A and href b gives "links:",
// then "    - title: A" (items at column 4), then "      href: b" (entries at column 6).
class BlockWriter {
public:
    // A spelling error does not stop the walk; it is looked up once at the end, and the partial
    // output is then dropped. The output is moved out, so a writer serves for one document.
    Result<std::string> document(const ordered_json& root) {
        entries(root, 0, false);
        if (m_error) return Fail(*m_error);
        return std::move(m_out);
    }

private:
    // Empty objects and lists count as scalars and stay on the key's line as {} or []. Written as
    // a block they would leave a bare `key:`, which reads back as null.
    static bool isBlock(const ordered_json& v) {
        return (v.is_object() || v.is_array()) && !v.empty();
    }

    // The mapping's keys at column col; the first key continues the current
    // line when it follows a list item's dash.
    void entries(const ordered_json& object, int col, bool continueLine) {
        bool first = true;
        for (const auto& [key, value] : object.items()) {
            // After a list item's dash the line already stands at this column, so padding the
            // first key would push it out of line with the keys below.
            if (!(first && continueLine)) m_out.append(static_cast<std::size_t>(col), ' ');
            first = false;
            // Set before the key is spelled, so an error in the key's own text names it too.
            m_key = key;
            m_out += text(key);
            m_out += ':';
            if (!isBlock(value)) {
                m_out += ' ';
                m_out += scalar(value);
                m_out += '\n';
            } else {
                m_out += '\n';
                nested(value, col + kIndent, false);
            }
        }
    }

    // The list's items at column col, each "- " and its value.
    void items(const ordered_json& array, int col, bool continueLine) {
        bool first = true;
        for (const auto& item : array) {
            if (!(first && continueLine)) m_out.append(static_cast<std::size_t>(col), ' ');
            first = false;
            m_out += "- ";
            if (!isBlock(item)) {
                m_out += scalar(item);
                m_out += '\n';
            } else {
                // The item's content starts right after "- ", two columns in, and its later lines
                // must begin at that same column to belong to the item.
                nested(item, col + 2, true);
            }
        }
    }

    void nested(const ordered_json& value, int col, bool continueLine) {
        if (value.is_object())
            entries(value, col, continueLine);
        else
            items(value, col, continueLine);
    }

    std::string scalar(const ordered_json& v) {
        if (v.is_string()) return text(v.get_ref<const std::string&>());
        if (v.is_null()) return "null";
        if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
        // JSON has no spelling for these numbers and dump() would write null, so YAML's own forms
        // are used. Finite numbers go on to dump() below.
        if (v.is_number_float()) {
            double d = v.get<double>();
            if (std::isnan(d)) return ".nan";
            if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
        }
        // Callers send non-empty objects and lists to nested, so what arrives here is empty.
        if (v.is_object()) return "{}";
        if (v.is_array()) return "[]";
        return v.dump();
    }

    // Keeps the first error and returns an empty text so the walk can go on; document() then fails
    // with that error, for example "slug is ...".
    std::string text(const std::string& s) {
        auto spelled = SpellYamlText(s);
        if (!spelled) {
            if (!m_error) m_error = Error(fmt::format("{} is {}", m_key, spelled.error().text()));
            return {};
        }
        return std::move(*spelled);
    }

    std::string m_out;
    std::string m_key;  // the key whose value is being written, for errors
    std::optional<Error> m_error;
};

ordered_json linkJson(const api::ServiceLink& link) {
    // nlohmann reads a braced list of pairs that start with a string as an object. Title and href
    // are written even when empty; a description is left out.
    ordered_json out = {{"title", link.Title}, {"href", link.Href}};
    if (!link.Description.empty()) out["description"] = link.Description;
    return out;
}

ordered_json metadataJson(const api::ServiceMetadata& item) {
    ordered_json out = {{"key", item.Key}, {"value", ordered_json(item.Value)}};
    if (!item.Description.empty()) out["description"] = item.Description;
    return out;
}

// Keys appear in the file in the order they are added here, as ordered_json keeps insertion order.
// A new setting also needs a line in serviceConfig, in ServiceConfig::empty and in sameRecord;
// left out of the last, its loss would go unnoticed.
ordered_json configJson(const ServiceConfig& config) {
    ordered_json out = ordered_json::object();
    if (!config.DocsFolder.empty()) out["docsFolder"] = config.DocsFolder;
    if (!config.ReadmePath.empty()) out["readmePath"] = config.ReadmePath;
    if (!config.AssetExtensions.empty()) out["assetExtensions"] = config.AssetExtensions;
    if (!config.ApiSpecPath.empty()) out["apiSpecPath"] = config.ApiSpecPath;
    if (!config.SiteRoot.empty()) out["siteRoot"] = config.SiteRoot;
    if (!config.PageExtensions.empty()) out["pageExtensions"] = config.PageExtensions;
    if (config.UploadLinkedFiles) out["uploadLinkedFiles"] = true;
    if (!config.Exclude.empty()) out["exclude"] = config.Exclude;
    if (!config.MaxDelete.empty()) out["maxDelete"] = config.MaxDelete;
    if (!config.OnDrift.empty()) out["onDrift"] = config.OnDrift;
    return out;
}

ordered_json checkJson(const CheckConfig& check) {
    ordered_json out = ordered_json::object();
    if (!check.Ignore.empty()) out["ignore"] = check.Ignore;
    if (!check.SiteRoot.empty()) out["siteRoot"] = check.SiteRoot;
    if (!check.Rules.empty()) {
        ordered_json rules = ordered_json::object();
        // Two rules of the same kind fall together into one key with the later severity. The
        // reader then returns fewer rules than were given, and sameRecord refuses the file.
        for (const auto& rule : check.Rules) rules[rule.Kind] = rule.Severity;
        out["rules"] = rules;
    }
    return out;
}

// Service is written even when empty, so the root has at least one key. Other empty fields are
// omitted and read back as empty, which is what sameRecord expects.
ordered_json documentJson(const InitVeltoConfig& config) {
    ordered_json doc = ordered_json::object();
    doc["service"] = config.Service;
    if (!config.Slug.empty()) doc["slug"] = config.Slug;
    if (!config.Description.empty()) doc["description"] = config.Description;
    if (!config.Tags.empty()) doc["tags"] = config.Tags;
    if (!config.Links.empty()) {
        doc["links"] = ordered_json::array();
        for (const auto& link : config.Links) doc["links"].push_back(linkJson(link));
    }
    if (!config.Metadata.empty()) {
        doc["metadata"] = ordered_json::array();
        for (const auto& item : config.Metadata) doc["metadata"].push_back(metadataJson(item));
    }
    if (!config.Config.empty()) doc["config"] = configJson(config.Config);
    if (!config.Check.empty()) doc["check"] = checkJson(config.Check);
    return doc;
}

// The written fields, compared as the reader gives them back. Values are
// compared as JSON text, where a NaN equals itself.
bool sameRecord(const InitVeltoConfig& written, const VeltoConfig& read) {
    // std::ranges::equal also compares the lengths, so a lost or added link counts as a
    // difference.
    auto sameLinks =
        std::ranges::equal(written.Links, read.Links, [](const auto& a, const auto& b) {
            return a.Title == b.Title && a.Href == b.Href && a.Description == b.Description;
        });
    auto sameMetadata =
        std::ranges::equal(written.Metadata, read.Metadata, [](const auto& a, const auto& b) {
            return a.Key == b.Key && a.Value.dump() == b.Value.dump() &&
                   a.Description == b.Description;
        });
    const ServiceConfig& w = written.Config;
    const ServiceConfig& r = read.Config;
    return written.Service == read.Service && written.Slug == read.Slug &&
           written.Description == read.Description && written.Tags == read.Tags && sameLinks &&
           sameMetadata && w.DocsFolder == r.DocsFolder && w.ReadmePath == r.ReadmePath &&
           w.AssetExtensions == r.AssetExtensions && w.ApiSpecPath == r.ApiSpecPath &&
           w.SiteRoot == r.SiteRoot && w.PageExtensions == r.PageExtensions &&
           w.UploadLinkedFiles == r.UploadLinkedFiles && w.Exclude == r.Exclude &&
           w.MaxDelete == r.MaxDelete && w.OnDrift == r.OnDrift && written.Check == read.Check;
}

}  // namespace

// A spelling error is returned as it is, naming its key. The text is then parsed as a user's file
// would be, so a value the reader refuses, such as a maxDelete of "150%", fails here with the
// general message.
Result<std::string> SerializeVeltoYaml(const InitVeltoConfig& config) {
    auto text = BlockWriter().document(documentJson(config));
    if (!text) return text;
    auto back = parseVeltoYaml(*text);
    if (!back || !sameRecord(config, *back))
        return Fail("the values cannot be written so that they read back the same");
    return text;
}

}  // namespace velto::project
