/*
 * Turns a parsed description into the Api the comparison works on, and gives the merged view of
 * one schema when asked. ReadApi runs a Reader over the document: it settles the dialect and the
 * document-wide defaults first, because the operations read after that fall back on them. Schemas
 * stay as unresolved node ids in the Api; ViewSchema later follows and merges one of them at a
 * time. Both paths go through a Refs and share its memo, so the Refs passed in must belong to the
 * same document as the node ids.
 */
#include "specdiff/model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

namespace velto::specdiff {
namespace {

// The most "$ref"s followed in a chain, and the deepest "allOf" nesting
// merged: far beyond what a description needs, and short of any loop.
constexpr int kMaxRefChain = 64;
// The schema itself is at depth 0, so parts nested 1 to 32 levels down are merged and those at
// level 33 are left out.
constexpr int kMaxAllOfDepth = 32;

// Operations are listed in this order whatever the document's order. The names are lower case
// because they are looked up as keys of the path item, whose other keys are passed over here.
constexpr std::array<std::string_view, 8> kMethods = {"get",     "put",  "post",  "delete",
                                                      "options", "head", "patch", "trace"};

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// "/pets/{petId}" -> "/pets/{}".
std::string blankTemplates(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '{') {
            // A "{" with no "}" after it is copied as it stands: "/a/{b" stays "/a/{b".
            const std::size_t close = path.find('}', i);
            if (close != std::string_view::npos) {
                out += "{}";
                // Continue from the closing brace; the loop's own step then moves past it.
                i = close;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

// Compares the text, so a quoted "true" counts as well. An absent key has empty text and reads as
// false.
bool truthy(const Document& doc, NodeId id) {
    return doc.text(id) == "true";
}

std::optional<double> number(const Document& doc, NodeId id) {
    const std::string_view t = doc.text(id);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be a number: "1e3" gives 1000, while "10px" gives nothing instead of 10.
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}

class Reader {
public:
    Reader(const Document& doc, Refs& refs) : m_doc(doc), m_refs(refs) {}

    Result<Api> read(std::string_view side) {
        const NodeId root = m_doc.root();
        if (!m_doc.isMap(root)) return Fail(fmt::format("{} document: not a mapping", side));
        const NodeId openapi = m_doc.get(root, "openapi");
        const NodeId swagger = m_doc.get(root, "swagger");
        if (openapi == kNoNode && swagger == kNoNode)
            return Fail(fmt::format("{} document: no 'openapi' or 'swagger' version key", side));
        // When both keys are present the document is read as 3.x. This must be set before
        // readServers, which chooses its branch by it.
        m_swagger = openapi == kNoNode;
        Api api;
        readServers(root, api);
        // The document-wide defaults have to be in place before any path is read.
        m_consumes = mediaList(m_doc.get(root, "consumes"));
        m_produces = mediaList(m_doc.get(root, "produces"));
        m_rootSecurity = m_doc.get(root, "security");
        const NodeId paths = m_doc.get(root, "paths");
        if (m_doc.isMap(paths)) {
            api.paths.reserve(m_doc.node(paths).count);
            for (const Entry* e = m_doc.begin(paths); e != m_doc.end(paths); ++e) {
                if (!e->key.starts_with("/")) continue;  // extensions
                // Paths stay in document order and are not merged: "/a/{x}" and "/a/{y}" give two
                // entries, both keyed "/a/{}".
                api.paths.emplace_back(blankTemplates(e->key),
                                       readPathItem(std::string(e->key), e->value));
            }
        }
        return api;
    }

private:
    const Document& m_doc;
    Refs& m_refs;
    bool m_swagger = false;
    std::vector<std::string> m_consumes;
    std::vector<std::string> m_produces;
    NodeId m_rootSecurity = kNoNode;

    std::vector<std::string> mediaList(NodeId id) const {
        std::vector<std::string> out;
        if (!m_doc.isSeq(id)) return out;
        for (const Entry* e = m_doc.begin(id); e != m_doc.end(id); ++e)
            if (!m_doc.text(e->value).empty()) out.emplace_back(m_doc.text(e->value));
        return out;
    }

    void readServers(NodeId root, Api& api) {
        if (!m_swagger) {
            const NodeId servers = m_doc.get(root, "servers");
            // Kept even when the value is not a sequence, so the place is known although no server
            // is read from it.
            api.serversNode = servers;
            if (!m_doc.isSeq(servers)) return;
            for (const Entry* e = m_doc.begin(servers); e != m_doc.end(servers); ++e) {
                const NodeId url = m_doc.get(e->value, "url");
                if (!m_doc.text(url).empty())
                    api.servers.push_back({std::string(m_doc.text(url)), url});
            }
            return;
        }
        // Swagger 2.0 spells a server as its schemes, host and base path.
        const NodeId host = m_doc.get(root, "host");
        if (m_doc.text(host).empty()) return;
        api.serversNode = host;
        // Host "h" with basePath "/v1" and schemes http and https gives two servers ending in
        // "h/v1", both with the host's node as their place. An absent basePath adds nothing.
        const std::string rest =
            std::string(m_doc.text(host)) + std::string(m_doc.text(m_doc.get(root, "basePath")));
        std::vector<std::string> schemes = mediaList(m_doc.get(root, "schemes"));
        if (schemes.empty()) schemes.push_back("https");
        for (const auto& scheme : schemes) api.servers.push_back({scheme + "://" + rest, host});
    }

    PathItem readPathItem(const std::string& path, NodeId raw) {
        // The item keeps the path's own entry, not the target of its "$ref"; the operations are
        // read from the target. If that is not a mapping, the path is still listed, with no
        // operations.
        PathItem item{path, raw, {}};
        const NodeId node = m_refs.resolve(raw);
        if (!m_doc.isMap(node)) return item;
        const std::vector<Parameter> shared = readParameters(m_doc.get(node, "parameters"));
        for (std::string_view method : kMethods) {
            const NodeId op = m_doc.get(node, method);
            if (!m_doc.isMap(op)) continue;
            item.operations.push_back(readOperation(path, method, op, shared));
        }
        return item;
    }

    std::vector<Parameter> readParameters(NodeId list) {
        std::vector<Parameter> out;
        if (!m_doc.isSeq(list)) return out;
        for (const Entry* e = m_doc.begin(list); e != m_doc.end(list); ++e) {
            const NodeId p = m_refs.resolve(e->value);
            // An entry whose reference leads nowhere or loops resolves to no mapping and is
            // dropped.
            if (!m_doc.isMap(p)) continue;
            Parameter param;
            param.name = std::string(m_doc.text(m_doc.get(p, "name")));
            param.in = std::string(m_doc.text(m_doc.get(p, "in")));
            // A path parameter counts as required even when the description does not say so, since
            // the URL cannot be formed without it.
            param.required = truthy(m_doc, m_doc.get(p, "required")) || param.in == "path";
            param.node = p;
            param.schema = m_doc.get(p, "schema");
            if (param.schema == kNoNode && !m_swagger) {
                // A parameter may give its schema through one media type.
                const NodeId content = m_doc.get(p, "content");
                // The count is checked first because begin() of an empty mapping points at no
                // entry of its own. The first media type listed supplies the schema.
                if (m_doc.isMap(content) && m_doc.node(content).count > 0)
                    param.schema = m_doc.get(m_doc.begin(content)->value, "schema");
            }
            // The parameter node stands in for the schema, so ViewSchema can read type, format and
            // enum from it as from any schema. A body parameter's real schema is read again in
            // readSwaggerBody.
            if (param.schema == kNoNode && m_swagger) param.schema = p;
            out.push_back(std::move(param));
        }
        return out;
    }

    std::vector<Media> readContent(NodeId content) {
        std::vector<Media> out;
        if (!m_doc.isMap(content)) return out;
        for (const Entry* e = m_doc.begin(content); e != m_doc.end(content); ++e)
            out.push_back({std::string(e->key), e->value, m_doc.get(e->value, "schema")});
        return out;
    }

    Operation readOperation(const std::string& path, std::string_view method, NodeId op,
                            const std::vector<Parameter>& shared) {
        Operation out;
        out.method = upper(method);
        out.path = path;
        out.node = op;
        out.deprecated = truthy(m_doc, m_doc.get(op, "deprecated"));
        std::vector<Parameter> own = readParameters(m_doc.get(op, "parameters"));
        // The operation's own parameter overrides the path's of the same name and place.
        for (const Parameter& p : shared) {
            const bool overridden = std::any_of(own.begin(), own.end(), [&](const Parameter& o) {
                return o.name == p.name && o.in == p.in;
            });
            // Copied, not moved, because the path's other operations use the same list. A shared
            // "id" in path is replaced by an own "id" in path, but kept beside an own "id" in
            // query.
            if (!overridden) out.parameters.push_back(p);
        }
        for (Parameter& p : own) out.parameters.push_back(std::move(p));
        if (m_swagger) {
            // Has to follow the merge above: the 2.0 body is one of the parameters, possibly one
            // shared by the path, and is taken out of the merged list.
            readSwaggerBody(op, out);
        } else {
            const NodeId body = m_refs.resolve(m_doc.get(op, "requestBody"));
            if (m_doc.isMap(body)) {
                out.body.node = body;
                out.body.required = truthy(m_doc, m_doc.get(body, "required"));
                out.body.media = readContent(m_doc.get(body, "content"));
            }
        }
        readResponses(op, out);
        const NodeId security = m_doc.get(op, "security");
        // An operation's empty list is still a node, so "security: []" replaces the document's
        // requirements with none. Only an absent key falls back to them.
        out.securityNode = security != kNoNode ? security : m_rootSecurity;
        readSecurity(out);
        return out;
    }

    void readSwaggerBody(NodeId op, Operation& out) {
        std::vector<std::string> consumes = mediaList(m_doc.get(op, "consumes"));
        // The nearest list with an entry wins: the operation's, then the document's, then plain
        // JSON. An empty list on the operation counts as absent here.
        if (consumes.empty()) consumes = m_consumes;
        std::vector<Parameter> kept;
        for (Parameter& p : out.parameters) {
            if (p.in != "body") {
                kept.push_back(std::move(p));
                continue;
            }
            out.body.node = p.node;
            out.body.required = truthy(m_doc, m_doc.get(p.node, "required"));
            if (consumes.empty()) consumes.push_back("application/json");
            // 2.0 has one schema for the body, so each accepted type gets an entry with that same
            // schema.
            for (const auto& type : consumes)
                out.body.media.push_back({type, p.node, m_doc.get(p.node, "schema")});
        }
        // The kept parameters were moved out of the old list, which is replaced as a whole.
        out.parameters = std::move(kept);
    }

    void readResponses(NodeId op, Operation& out) {
        const NodeId responses = m_doc.get(op, "responses");
        if (!m_doc.isMap(responses)) return;
        std::vector<std::string> produces = mediaList(m_doc.get(op, "produces"));
        if (produces.empty()) produces = m_produces;
        if (produces.empty()) produces.push_back("application/json");
        for (const Entry* e = m_doc.begin(responses); e != m_doc.end(responses); ++e) {
            if (e->key.starts_with("x-")) continue;
            // A response whose reference cannot be followed is still listed under its status, with
            // kNoNode and no media.
            const NodeId r = m_refs.resolve(e->value);
            Response response{std::string(e->key), r, {}};
            if (m_swagger) {
                const NodeId schema = m_doc.get(r, "schema");
                // A 2.0 response without a schema has no body, so the produced types are not
                // listed for it.
                if (schema != kNoNode)
                    for (const auto& type : produces) response.media.push_back({type, r, schema});
            } else {
                response.media = readContent(m_doc.get(r, "content"));
            }
            out.responses.push_back(std::move(response));
        }
    }

    void readSecurity(Operation& out) {
        if (!m_doc.isSeq(out.securityNode)) return;
        for (const Entry* e = m_doc.begin(out.securityNode); e != m_doc.end(out.securityNode);
             ++e) {
            std::vector<std::string> names;
            if (m_doc.isMap(e->value))
                for (const Entry* s = m_doc.begin(e->value); s != m_doc.end(e->value); ++s)
                    names.emplace_back(s->key);
            // Keys are sorted so that the order written does not matter: {b, a} and {a, b} both
            // give "a + b". The scopes under each name are not read, and an empty mapping gives
            // "".
            std::sort(names.begin(), names.end());
            std::string joined;
            for (const auto& n : names) joined += (joined.empty() ? "" : " + ") + n;
            out.security.push_back({joined, e->value});
        }
    }
};

void addTypes(const Document& doc, NodeId schema, std::vector<std::string>& types) {
    const NodeId type = doc.get(schema, "type");
    if (doc.isSeq(type)) {
        for (const Entry* e = doc.begin(type); e != doc.end(type); ++e)
            if (!doc.text(e->value).empty()) types.emplace_back(doc.text(e->value));
    } else if (!doc.text(type).empty()) {
        types.emplace_back(doc.text(type));
    }
    // "type: string" with "nullable: true" gives the same set as the list [string, "null"].
    // Without a type nothing is added: an empty list means any type, and a lone "null" would
    // narrow it to null.
    if (!types.empty() && truthy(doc, doc.get(schema, "nullable"))) types.push_back("null");
}

// The state of one ViewSchema call, shared by its whole recursion. The names are views into the
// document's storage.
struct Merge {
    std::unordered_set<NodeId> seen;
    std::unordered_set<std::string_view> names;  // of the properties taken
};

// Adds one schema to the view, then its allOf parts in order. Because a schema's own keywords are
// taken before its parts', the outermost one wins for node, types, format, enum, items and a
// property of the same name. Required names are collected from all parts, bounds are narrowed, and
// closed stays set once set.
void mergeInto(Refs& refs, NodeId raw, SchemaView& view, int depth, Merge& merge) {
    const Document& doc = refs.doc();
    const NodeId id = refs.resolve(raw);
    // The insert comes last, so a part refused for its depth is not marked as seen and can still
    // be merged through a shorter way. The set holds resolved ids, which ends an allOf that leads
    // back to itself.
    if (!doc.isMap(id) || depth > kMaxAllOfDepth || !merge.seen.insert(id).second) return;
    if (view.node == kNoNode) view.node = id;
    if (view.types.empty()) addTypes(doc, id, view.types);
    if (view.format.empty()) view.format = std::string(doc.text(doc.get(id, "format")));
    const NodeId props = doc.get(id, "properties");
    if (doc.isMap(props))
        for (const Entry* e = doc.begin(props); e != doc.end(props); ++e)
            if (merge.names.insert(e->key).second) view.properties.emplace_back(e->key, e->value);
    const NodeId required = doc.get(id, "required");
    if (doc.isSeq(required))
        for (const Entry* e = doc.begin(required); e != doc.end(required); ++e)
            view.required.emplace_back(doc.text(e->value));
    const NodeId en = doc.get(id, "enum");
    // The first enum found is taken whole. An empty one still sets hasEnum, which tells it apart
    // from a schema with no enum.
    if (!view.hasEnum && doc.isSeq(en)) {
        view.hasEnum = true;
        view.enumNode = en;
        // A null member has no text, so it is spelled out; otherwise it would look like an empty
        // string.
        for (const Entry* e = doc.begin(en); e != doc.end(en); ++e)
            view.enumValues.emplace_back(doc.node(e->value).kind == Node::Kind::Null
                                             ? "null"
                                             : std::string(doc.text(e->value)));
    }
    auto tighter = [&](std::optional<double>& have, std::string_view key, bool upperBound) {
        auto v = number(doc, doc.get(id, key));
        if (!v) return;
        // All parts of an allOf must hold, so the strictest bound stays: maxLength 50 and 20 give
        // 20, minLength 1 and 3 give 3. A missing or unreadable number changes nothing.
        if (!have || (upperBound ? *v < *have : *v > *have)) have = v;
    };
    tighter(view.maxLength, "maxLength", true);
    tighter(view.maximum, "maximum", true);
    tighter(view.minLength, "minLength", false);
    tighter(view.minimum, "minimum", false);
    const NodeId additional = doc.get(id, "additionalProperties");
    if (doc.text(additional) == "false") view.closed = true;
    if (view.items == kNoNode) view.items = doc.get(id, "items");
    const NodeId all = doc.get(id, "allOf");
    if (doc.isSeq(all))
        for (const Entry* e = doc.begin(all); e != doc.end(all); ++e)
            mergeInto(refs, e->value, view, depth + 1, merge);
}

}  // namespace

NodeId Refs::resolve(NodeId id) {
    if (!m_doc.isMap(id)) return id;
    const NodeId ref = m_doc.get(id, "$ref");
    // A node without a "$ref" is its own answer and never enters the memo.
    if (ref == kNoNode) return id;
    if (auto known = m_memo.find(id); known != m_memo.end()) return known->second;
    NodeId at = id;
    std::vector<NodeId> chain;
    // With A -> B -> C and C a plain schema, the chain becomes [A, B] and `at` ends on C, which
    // has no target. A pointer that names nothing gives kNoNode, which ends the loop too.
    for (int i = 0; i < kMaxRefChain && m_doc.isMap(at); ++i) {
        const std::string_view target = m_doc.text(m_doc.get(at, "$ref"));
        if (target.empty()) break;
        chain.push_back(at);
        if (auto known = m_memo.find(at); known != m_memo.end()) {
            // The rest of the chain was followed before; its answer may also be kNoNode.
            at = known->second;
            break;
        }
        at = m_doc.resolvePointer(target);
        if (std::find(chain.begin(), chain.end(), at) != chain.end()) {
            at = kNoNode;  // a loop of references alone: nothing to compare
            break;
        }
    }
    // Still on a reference after the most hops allowed: give up, so that a caller never receives a
    // node that is itself an unfollowed reference.
    if (m_doc.isMap(at) && m_doc.get(at, "$ref") != kNoNode &&
        !m_doc.text(m_doc.get(at, "$ref")).empty())
        at = kNoNode;
    // Each node passed on the way gets the same answer, failures included, so a later call
    // starting at B does no walking.
    for (NodeId n : chain) m_memo[n] = at;
    return at;
}

// The Reader lives for this call alone. The Api owns its strings, but its node ids have meaning
// only with this document.
Result<Api> ReadApi(const Document& doc, Refs& refs, std::string_view side) {
    return Reader(doc, refs).read(side);
}

SchemaView ViewSchema(Refs& refs, NodeId id) {
    SchemaView view;
    Merge merge;
    // An absent or unresolvable schema adds nothing, and the view comes back with node kNoNode and
    // its defaults.
    mergeInto(refs, id, view, 0, merge);
    // Types and required names are compared as sets, so they are sorted and freed of the repeats
    // that several parts can bring. Properties and enum values keep the order in which they were
    // met.
    std::sort(view.types.begin(), view.types.end());
    view.types.erase(std::unique(view.types.begin(), view.types.end()), view.types.end());
    std::sort(view.required.begin(), view.required.end());
    view.required.erase(std::unique(view.required.begin(), view.required.end()),
                        view.required.end());
    return view;
}

}  // namespace velto::specdiff
