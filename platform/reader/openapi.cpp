// The specification is read with the project's YAML reader, which also reads
// JSON, after the same strict syntax check `velto docs check` makes; JSON the
// YAML reader cannot take is read by the JSON reader and handed over.

#include "platform/reader/openapi.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "markdown/anchors.hpp"
#include "platform/reader/html.hpp"
#include "platform/reader/markdown.hpp"
#include "project/yaml_syntax.hpp"

namespace velto::platform::reader {
namespace {

// Also the order in which a path's operations are listed, whatever order the document has them in.
// Other keys of a path item, such as "parameters" or "summary", are passed over because only these
// names are looked up.
constexpr std::string_view kMethods[] = {"get",     "put",  "post",  "delete",
                                         "options", "head", "patch", "trace"};
// A "$ref" may lead to another; a loop must end somewhere. (Nodes are only
// ever copied, never assigned: assigning one YAML::Node to another writes
// into the tree they share.)
constexpr int kMaxRefHops = 8;
// Counted in segments: a pointer of 32 still resolves, one of 33 gives an undefined node.
constexpr int kMaxPointerDepth = 32;

// Tells only whether the JSON reader is worth a try. YAML flow syntax starts with the same
// characters, so a yes does not prove the text is JSON.
bool looksLikeJson(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// Both a failed syntax check and an exception from the YAML reader end up in `syntax`, so the code
// below the first `if` serves either case. Text that does not look like JSON reports that YAML
// reason; text that does gets a second try, and its failure is reported as a JSON one.
Result<YAML::Node> readTree(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto syntax = project::CheckYamlSyntax(text);
    if (syntax) {
        try {
            return YAML::Load(std::string(text));
        } catch (const YAML::Exception& e) {
            syntax = Fail(e.msg);
        }
    }
    if (!looksLikeJson(text)) return Fail(Error::Wrap("not valid YAML", syntax.error()));
    try {
        auto json = nlohmann::json::parse(text);
        return YAML::Load(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const std::exception& e) {
        return Fail(fmt::format("not valid JSON: {}", e.what()));
    }
}

std::string scalar(const YAML::Node& node) {
    return node && node.IsScalar() ? node.Scalar() : std::string();
}

// The checks come before the lookup because indexing a scalar throws, as does asking an invalid
// node for its type. With them, calls can be nested: a gap anywhere in the chain comes out as an
// undefined node, which tests false and reads as "".
YAML::Node child(const YAML::Node& node, std::string_view key) {
    if (!node || !node.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    return node[std::string(key)];
}

// Walks the tree once and fills `m_doc`. Good for a single run(), which moves the document out at
// its end.
class Reader {
public:
    explicit Reader(YAML::Node root) : m_root(std::move(root)) {}

    Result<ApiDocument> run() {
        if (!m_root.IsMap()) return Fail("the top level is not a mapping of keys");
        // Only the presence of the key counts; its value is not looked at.
        if (!child(m_root, "openapi") && !child(m_root, "swagger"))
            return Fail("no 'openapi' or 'swagger' version key");
        const YAML::Node info = child(m_root, "info");
        m_doc.title = scalar(child(info, "title"));
        m_doc.version = scalar(child(info, "version"));
        m_doc.description = scalar(child(info, "description"));
        // Entering the declared tags before any path is read is what puts them first, in their
        // declared order. A name declared twice keeps one entry with the later description.
        for (const auto& tag : declaredTags()) tagNamed(tag.first).description = tag.second;
        const YAML::Node paths = child(m_root, "paths");
        // A missing "paths" is accepted and gives a document without operations, but a "paths:"
        // with nothing after it is a null, not a map, and fails here.
        if (paths && !paths.IsMap()) return Fail("'paths' is not a mapping of paths");
        if (paths) readPaths(paths);
        // Tags nobody uses say nothing on a page of operations.
        std::erase_if(m_doc.tags, [](const ApiTag& t) { return t.operations.empty(); });
        return std::move(m_doc);
    }

private:
    YAML::Node m_root;
    ApiDocument m_doc;
    // Counts operations, not their appearances: one filed under three tags adds 1.
    std::size_t m_operations = 0;

    std::vector<std::pair<std::string, std::string>> declaredTags() {
        std::vector<std::pair<std::string, std::string>> out;
        const YAML::Node tags = child(m_root, "tags");
        if (!tags || !tags.IsSequence()) return out;
        for (const auto& tag : tags)
            if (auto name = scalar(child(tag, "name")); !name.empty())
                out.emplace_back(name, scalar(child(tag, "description")));
        return out;
    }

    // Finds the tag or appends it. The reference points into `m_doc.tags`, so the next call that
    // appends may invalidate it; use it at once.
    ApiTag& tagNamed(const std::string& name) {
        for (auto& tag : m_doc.tags)
            if (tag.name == name) return tag;
        return m_doc.tags.emplace_back(ApiTag{name, {}, {}});
    }

    // The node a JSON pointer ("components/parameters/id") names below `at`.
    static YAML::Node follow(const YAML::Node& at, std::string_view pointer, int depth) {
        // Each step takes one segment off the pointer and recurses, so no node has to be assigned.
        // Steps go through maps only: a segment that meets a list or a scalar ends in an undefined
        // node.
        if (!at || depth > kMaxPointerDepth) return YAML::Node(YAML::NodeType::Undefined);
        if (pointer.empty()) return at;
        const auto slash = pointer.find('/');
        std::string key(pointer.substr(0, slash));
        // "~1" stands for a slash and "~0" for a tilde, so "~1users~1{id}" is the key
        // "/users/{id}". The slash must be decoded first: "~01" means "~1", and in the other order
        // it would become "/".
        for (std::size_t i; (i = key.find("~1")) != std::string::npos;) key.replace(i, 2, "/");
        for (std::size_t i; (i = key.find("~0")) != std::string::npos;) key.replace(i, 2, "~");
        return follow(child(at, key),
                      slash == std::string_view::npos ? "" : pointer.substr(slash + 1), depth + 1);
    }

    // Follow local references ("#/components/parameters/id") a few hops.
    YAML::Node resolve(const YAML::Node& node, int hops = 0) const {
        const std::string ref = scalar(child(node, "$ref"));
        // References into other files, and a chain longer than the limit, give back the node
        // reached so far. A reference that leads nowhere does too, so callers get a node they can
        // read, if perhaps one without the keys they look for.
        if (!ref.starts_with("#/") || hops >= kMaxRefHops) return node;
        const YAML::Node target = follow(m_root, std::string_view(ref).substr(2), 0);
        return target ? resolve(target, hops + 1) : node;
    }

    // "#/components/schemas/Pet" gives "Pet"; a node without a reference gives "".
    static std::string refName(const YAML::Node& node) {
        const std::string ref = scalar(child(node, "$ref"));
        const auto slash = ref.rfind('/');
        return slash == std::string::npos ? ref : ref.substr(slash + 1);
    }

    std::string typeOf(const YAML::Node& param) const {
        const YAML::Node own = child(param, "schema");
        // Swagger 2.0 puts the type on the parameter itself.
        const YAML::Node declared = own ? own : param;
        // A named schema is shown by its name alone and never opened, so schemas that contain
        // themselves do no harm here.
        if (auto name = refName(declared); !name.empty()) return name;
        const YAML::Node schema = resolve(declared);
        std::string type = scalar(child(schema, "type"));
        // Items that refer to Pet read "array of Pet", items of type string "array of string".
        // Only one level is described: a list of lists is "array of array".
        if (type == "array") {
            const YAML::Node items = child(schema, "items");
            std::string of = refName(items);
            if (of.empty()) of = scalar(child(resolve(items), "type"));
            if (!of.empty()) type += " of " + of;
        }
        if (auto format = scalar(child(schema, "format")); !format.empty())
            type += " (" + format + ")";
        return type;
    }

    // Called for the path item first and then for the operation, on the same `out`; the
    // replacement below depends on that order.
    void addParameters(const YAML::Node& list, std::vector<ApiParameter>& out) const {
        if (!list || !list.IsSequence()) return;
        for (const auto& item : list) {
            const YAML::Node p = resolve(item);
            ApiParameter param{scalar(child(p, "name")), scalar(child(p, "in")), typeOf(p),
                               scalar(child(p, "description")),
                               scalar(child(p, "required")) == "true"};
            // An operation's own parameter replaces the path's of that name and place.
            std::erase_if(out, [&](const ApiParameter& q) {
                // Both must match: an "id" in the path and an "id" in the query are two
                // parameters. A replaced one moves to the end of the list.
                return q.name == param.name && q.in == param.in;
            });
            // The loop goes on when the list is full, since a later item may still replace one:
            // the erase above has then made room for it.
            if (out.size() < kMaxOperationParts) out.push_back(std::move(param));
        }
    }

    ApiOperation readOperation(const std::string& method, const std::string& path,
                               const YAML::Node& pathItem, const YAML::Node& op) const {
        ApiOperation o;
        o.method = method;
        o.path = path;
        o.summary = scalar(child(op, "summary"));
        o.description = scalar(child(op, "description"));
        o.operationId = scalar(child(op, "operationId"));
        o.deprecated = scalar(child(op, "deprecated")) == "true";
        addParameters(child(pathItem, "parameters"), o.parameters);
        addParameters(child(op, "parameters"), o.parameters);
        // Swagger 2.0 has no requestBody; its body arrives among the parameters, and the media
        // types stay empty.
        const YAML::Node content = child(resolve(child(op, "requestBody")), "content");
        if (content && content.IsMap())
            for (const auto& type : content) o.requestTypes.push_back(scalar(type.first));
        const YAML::Node responses = child(op, "responses");
        if (responses && responses.IsMap())
            for (const auto& r : responses) {
                if (o.responses.size() >= kMaxOperationParts) break;
                // The status is the map's key as text, so an unquoted 200 and a quoted "200" read
                // alike.
                o.responses.push_back(
                    {scalar(r.first), scalar(child(resolve(r.second), "description"))});
            }
        return o;
    }

    void readPaths(const YAML::Node& paths) {
        for (const auto& entry : paths) {
            const std::string path = scalar(entry.first);
            // A path item may itself be a reference, so it is resolved before its methods are
            // looked up.
            const YAML::Node item = resolve(entry.second);
            if (!item.IsMap()) continue;
            for (std::string_view method : kMethods) {
                const YAML::Node op = child(item, method);
                if (!op || !op.IsMap()) continue;
                // The count is compared before it grows: 2000 operations all fit, and the 2001st
                // sets the flag and ends the whole walk, not just this path.
                if (m_operations++ >= kMaxOperations) {
                    m_doc.truncated = true;
                    return;
                }
                ApiOperation operation = readOperation(std::string(method), path, item, op);
                std::vector<std::string> tags;
                if (const YAML::Node list = child(op, "tags"); list && list.IsSequence())
                    for (const auto& t : list)
                        if (auto name = scalar(t); !name.empty()) tags.push_back(name);
                // Operations without a tag share the group with the empty name, which
                // ApiDocumentHtml shows as "Other" or without a heading.
                if (tags.empty()) tags.push_back("");
                // Each tag gets its own copy, so an operation with two tags appears in both
                // groups.
                for (const auto& tag : tags) tagNamed(tag).operations.push_back(operation);
            }
        }
    }
};

// Link and image addresses are kept as the specification has them, not resolved against the
// service's pages.
std::string markdownHtml(std::string_view text) {
    if (text.empty()) return {};
    return RenderMarkdown(text, [](std::string_view url, bool) { return std::string(url); }).html;
}

// Only the operation's description is rendered as Markdown. Summaries and the descriptions in both
// tables are escaped and shown as plain text. A part with no entries leaves out its heading and
// table too.
std::string operationHtml(const ApiOperation& op) {
    std::string out = fmt::format(
        "<section class=\"op\">\n<h3><span class=\"method {0}\">{0}</span>"
        "<span{1}>{2}</span></h3>\n",
        EscapeHtml(op.method), op.deprecated ? " class=\"deprecated\"" : "", EscapeHtml(op.path));
    if (!op.summary.empty())
        out += fmt::format("<p><strong>{}</strong></p>\n", EscapeHtml(op.summary));
    out += markdownHtml(op.description);
    if (!op.operationId.empty())
        out += fmt::format("<p>Operation id: <code>{}</code></p>\n", EscapeHtml(op.operationId));
    if (!op.parameters.empty()) {
        out +=
            "<h4>Parameters</h4>\n<table>\n<thead><tr><th>Name</th><th>In</th><th>Type</th>"
            "<th>Required</th><th>Description</th></tr></thead>\n<tbody>\n";
        for (const auto& p : op.parameters)
            out += fmt::format(
                "<tr><td><code>{}</code></td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                EscapeHtml(p.name), EscapeHtml(p.in), EscapeHtml(p.type), p.required ? "yes" : "no",
                EscapeHtml(p.description));
        out += "</tbody>\n</table>\n";
    }
    if (!op.requestTypes.empty()) {
        out += "<p>Request body:";
        for (const auto& type : op.requestTypes)
            out += fmt::format(" <code>{}</code>", EscapeHtml(type));
        out += "</p>\n";
    }
    if (!op.responses.empty()) {
        out +=
            "<h4>Responses</h4>\n<table>\n<thead><tr><th>Status</th><th>Description</th></tr>"
            "</thead>\n<tbody>\n";
        for (const auto& r : op.responses)
            out += fmt::format("<tr><td><code>{}</code></td><td>{}</td></tr>\n",
                               EscapeHtml(r.status), EscapeHtml(r.description));
        out += "</tbody>\n</table>\n";
    }
    return out + "</section>\n";
}

}  // namespace

Result<ApiDocument> ReadApiDocument(std::string_view text) {
    VELTO_TRY(root, readTree(text));
    // Walking the tree can still throw after a successful load; here that becomes an ordinary
    // failure like those run() returns.
    try {
        return Reader(std::move(root)).run();
    } catch (const YAML::Exception& e) {
        return Fail(e.msg);
    }
}

std::string ApiDocumentHtml(const ApiDocument& document) {
    std::string out = fmt::format(
        "<h1>{}{}</h1>\n", EscapeHtml(document.title.empty() ? "API reference" : document.title),
        document.version.empty() ? ""
                                 : fmt::format(" <small>{}</small>", EscapeHtml(document.version)));
    out += markdownHtml(document.description);
    if (document.tags.empty()) out += "<p>The specification describes no operations.</p>\n";
    // Headings are left out only when the untagged group is the sole one. A single tag "pets" gets
    // its heading, and untagged operations beside it go under "Other".
    const bool tagged =
        document.tags.size() > 1 || (!document.tags.empty() && !document.tags.front().name.empty());
    // One set for the whole page, because ids must be unique in it and a tag really named "Other"
    // can stand beside the untagged group.
    markdown::AnchorSet anchors;
    for (const auto& tag : document.tags) {
        if (tagged) {
            const std::string name = tag.name.empty() ? "Other" : tag.name;
            out += fmt::format("<h2 id=\"{}\">{}</h2>\n", EscapeHtml(anchors.addHeading(name)),
                               EscapeHtml(name));
            out += markdownHtml(tag.description);
        }
        for (const auto& op : tag.operations) out += operationHtml(op);
    }
    if (document.truncated)
        out += fmt::format("<p>Only the first {} operations are shown.</p>\n", kMaxOperations);
    return out;
}

}  // namespace velto::platform::reader
