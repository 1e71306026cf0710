// The comparison pairs what the two descriptions say about each place a
// client touches (a path, an operation, a parameter, a media type, a schema
// property) by a hash of its name, never by a search, and judges each
// difference by the direction data flows: what a client sends may only get
// more permissive, what it receives only more specific. Two schemas are
// compared at most once per direction, whatever the number of places that
// use them, which keeps the work linear and ends reference cycles.

#include "specdiff/diff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "specdiff/model.hpp"
#include "util/interrupt.hpp"

namespace velto::specdiff {

std::string_view LevelName(Level level) {
    switch (level) {
        case Level::Breaking:
            return "breaking";
        case Level::Warning:
            return "warning";
        case Level::Info:
            break;
    }
    return "info";
}

// Whatever is neither breaking nor a warning counts as info, so each change lands in exactly one
// count.
Counts CountChanges(const std::vector<Change>& changes) {
    Counts c;
    for (const Change& change : changes) {
        if (change.level == Level::Breaking)
            ++c.breaking;
        else if (change.level == Level::Warning)
            ++c.warning;
        else
            ++c.info;
    }
    return c;
}

namespace {

// The deepest a schema is followed into its properties and items.
constexpr int kMaxSchemaDepth = 64;

// Besides the judgement of a difference, the direction selects the set of pairs already compared
// and the "request" or "response" prefix of the rule names.
enum class Flow { Request, Response };

// An empty list means that no type is demanded, hence "any". The types "null" and "string" are
// shown as "null|string".
std::string joinTypes(const std::vector<std::string>& types) {
    if (types.empty()) return "any";
    std::string out;
    for (const auto& t : types) out += (out.empty() ? "" : "|") + t;
    return out;
}

// Prints the shortest digits that read back as the same double, so 0.1 is shown as 0.1 and not
// with its rounding noise.
std::string shown(double v) {
    return fmt::format("{}", v);
}

// Tells whether every type in `narrow` is also accepted by `wide`. `wide` must be sorted, since it
// is searched by halves. An integer is also a number: {number} covers {integer}, but not the other
// way round. An empty list stands for any type, so only another empty list covers it.
bool covers(const std::vector<std::string>& wide, const std::vector<std::string>& narrow) {
    if (wide.empty()) return true;  // any type at all
    if (narrow.empty()) return false;
    for (const auto& t : narrow) {
        const bool in = std::binary_search(wide.begin(), wide.end(), t) ||
                        (t == "integer" && std::binary_search(wide.begin(), wide.end(), "number"));
        if (!in) return false;
    }
    return true;
}

// Only the length and the first character count, so the range "2XX" passes as well as "200", while
// "default" does not.
bool isSuccess(std::string_view status) {
    return status.size() == 3 && status[0] == '2';
}

// Holds the state of one comparison: the two documents, their reference resolvers, the pairs
// already judged and the changes found. The methods walk both sides together from servers and
// paths down to schemas, and report through add(). The documents are held by reference and must
// outlive the object. run() moves the changes out of m_found, so it is meant to be called once.
class Comparer {
public:
    Comparer(const Document& oldDoc, const Document& newDoc)
        : m_old(oldDoc), m_new(newDoc), m_oldRefs(oldDoc), m_newRefs(newDoc) {}

    Result<std::vector<Change>> run() {
        VELTO_TRY(oldApi, ReadApi(m_old, m_oldRefs, "old"));
        VELTO_TRY(newApi, ReadApi(m_new, m_newRefs, "new"));
        servers(oldApi, newApi);
        paths(oldApi, newApi);
        // operation() and schema() just return when they notice an interrupt, which leaves m_found
        // incomplete. This check turns such a run into an error, so that a partial list is not
        // taken for the full result.
        if (util::InterruptRequested()) return Fail("interrupted");
        // The walk finds added and paired things first and removals afterwards, so the list has to
        // be put into document order. The sort is stable because several changes at one schema
        // have equal keys, and these keep the order in which they were found.
        std::stable_sort(m_found.begin(), m_found.end(),
                         [](const Found& a, const Found& b) { return a.order < b.order; });
        std::vector<Change> out;
        out.reserve(m_found.size());
        for (Found& f : m_found) out.push_back(std::move(f.change));
        return out;
    }

private:
    struct Found {
        // The new side's byte offset, then the old side's for removals.
        std::pair<std::size_t, std::size_t> order;
        Change change;
    };

    const Document& m_old;
    const Document& m_new;
    Refs m_oldRefs;
    Refs m_newRefs;
    std::vector<Found> m_found;
    // The pairs of schemas compared (request, response) and of parameters.
    std::unordered_set<std::uint64_t> m_compared[3];
    // Counts operations and schema pairs together. Its low twelve bits decide when to look for an
    // interrupt.
    std::size_t m_steps = 0;

    // Records one change with pointers into both documents. For a removal the callers pass a
    // nearby node of the new document as `newNode`, so that the change still has a place there.
    void add(std::string rule, Level level, NodeId oldNode, NodeId newNode, std::string oldValue,
             std::string newValue, std::string message) {
        Change c;
        c.rule = std::move(rule);
        c.level = level;
        c.oldPointer = oldNode == kNoNode ? "" : m_old.pointer(oldNode);
        c.newPointer = newNode == kNoNode ? "" : m_new.pointer(newNode);
        c.newPosition = m_new.position(newNode);
        c.oldValue = std::move(oldValue);
        c.newValue = std::move(newValue);
        c.message = std::move(message);
        // Removals often share one new node, and then the old offset decides. Two paths removed
        // from a "paths" node at offset 40, at old offsets 300 and 120, get the keys (40, 300) and
        // (40, 120), so the second is listed first. A side without a node counts as 0.
        const std::size_t newAt = newNode == kNoNode ? 0 : m_new.node(newNode).offset;
        const std::size_t oldAt = oldNode == kNoNode ? 0 : m_old.node(oldNode).offset;
        m_found.push_back({{newAt, oldAt}, std::move(c)});
    }

    // Servers are matched by the exact text of their URL, so an edited URL is reported as one
    // removal and one addition. The views in both sets point into the two Api objects, which run()
    // keeps alive.
    void servers(const Api& oldApi, const Api& newApi) {
        std::unordered_set<std::string_view> now, before;
        for (const Server& s : newApi.servers) now.insert(s.url);
        for (const Server& s : oldApi.servers) before.insert(s.url);
        // Falls back to the root, so that a removed server has a place in the new document even
        // when no servers list is left.
        const NodeId near = newApi.serversNode != kNoNode ? newApi.serversNode : m_new.root();
        for (const Server& s : oldApi.servers)
            if (!now.contains(s.url))
                add("server-url-removed", Level::Breaking, s.node, near, s.url, "",
                    fmt::format("server URL {} removed", s.url));
        for (const Server& s : newApi.servers)
            if (!before.contains(s.url))
                add("server-url-added", Level::Info, oldApi.serversNode, s.node, "", s.url,
                    fmt::format("server URL {} added", s.url));
    }

    NodeId pathsNode(const Document& doc) const { return doc.get(doc.root(), "paths"); }

    // Goes over the new paths first, for additions and pairs, then over the old ones for removals.
    // Pairing uses the key, while the messages show item.path. `before` holds pointers into
    // oldApi.paths, so that container must not change during the walk.
    void paths(const Api& oldApi, const Api& newApi) {
        std::unordered_map<std::string_view, const PathItem*> before;
        before.reserve(oldApi.paths.size());
        for (const auto& [key, item] : oldApi.paths) before.emplace(key, &item);
        std::unordered_set<std::string_view> now;
        now.reserve(newApi.paths.size());
        const NodeId oldPaths = pathsNode(m_old);
        for (const auto& [key, item] : newApi.paths) {
            // Recorded before the lookup, so that `now` holds every new key by the time the
            // removals are sought.
            now.insert(key);
            auto match = before.find(key);
            if (match == before.end()) {
                add("path-added", Level::Info, oldPaths, item.node, "", item.path,
                    fmt::format("{}: path added", item.path));
                continue;
            }
            operations(*match->second, item);
        }
        const NodeId newPaths = pathsNode(m_new) != kNoNode ? pathsNode(m_new) : m_new.root();
        for (const auto& [key, item] : oldApi.paths)
            if (!now.contains(key))
                add("path-removed", Level::Breaking, item.node, newPaths, item.path, "",
                    fmt::format("{}: path removed", item.path));
    }

    // Pairs the operations of one path by method. A changed method is therefore an addition and a
    // removal, each placed at the other side's path item. A path item has few methods, so a plain
    // scan is enough here.
    void operations(const PathItem& oldItem, const PathItem& newItem) {
        for (const Operation& op : newItem.operations) {
            auto match = std::find_if(oldItem.operations.begin(), oldItem.operations.end(),
                                      [&](const Operation& o) { return o.method == op.method; });
            if (match == oldItem.operations.end()) {
                add("operation-added", Level::Info, oldItem.node, op.node, "", op.method,
                    fmt::format("{} {}: operation added", op.method, op.path));
                continue;
            }
            operation(*match, op);
        }
        for (const Operation& op : oldItem.operations) {
            auto match = std::find_if(newItem.operations.begin(), newItem.operations.end(),
                                      [&](const Operation& o) { return o.method == op.method; });
            if (match == newItem.operations.end())
                add("operation-removed", Level::Breaking, op.node, newItem.node, op.method, "",
                    fmt::format("{} {}: operation removed", op.method, newItem.path));
        }
    }

    void operation(const Operation& o, const Operation& n) {
        // The mask lets the interrupt check run once in 4096 steps. The return carries no error,
        // since run() asks again at the end and fails there.
        if ((++m_steps & 0xFFF) == 0 && util::InterruptRequested()) return;
        // Messages name the new side's path, which may be spelled differently from the old one, as
        // pairing goes by key.
        const std::string where = fmt::format("{} {}", n.method, n.path);
        if (!o.deprecated && n.deprecated)
            add("operation-deprecated", Level::Warning, o.node, n.node, "false", "true",
                fmt::format("{}: operation deprecated", where));
        parameters(o, n, where);
        requestBody(o, n, where);
        responses(o, n, where);
        security(o, n, where);
    }

    // Parameters ---------------------------------------------------------

    static std::string paramKey(const Parameter& p) { return p.in + '\n' + p.name; }

    // Sorts the parameters into four outcomes, trying the closest match first: same place and
    // name, same name in another place, a rename, and last a plain addition or removal. Each stage
    // works on what the earlier ones left over. The pointers kept here refer to elements of
    // o.parameters and n.parameters.
    void parameters(const Operation& o, const Operation& n, const std::string& where) {
        // The key joins place and name, because one operation may have a query parameter and a
        // header of the same name.
        std::unordered_map<std::string, const Parameter*> oldByKey, newByKey;
        std::unordered_multimap<std::string, const Parameter*> oldByName;
        for (const Parameter& p : o.parameters) {
            oldByKey.emplace(paramKey(p), &p);
            oldByName.emplace(p.name, &p);
        }
        for (const Parameter& p : n.parameters) newByKey.emplace(paramKey(p), &p);

        std::vector<const Parameter*> added, removed;
        // Holds the old parameters already used as the source of a move, so that one of them
        // cannot explain two new ones.
        std::unordered_set<const Parameter*> moved;
        for (const Parameter& p : n.parameters) {
            auto same = oldByKey.find(paramKey(p));
            if (same != oldByKey.end()) {
                parameter(*same->second, p, where);
                continue;
            }
            // The same name elsewhere (query to header) is a move, not two changes.
            const Parameter* from = nullptr;
            auto [lo, hi] = oldByName.equal_range(p.name);
            // An old parameter qualifies only if it has no exact partner on the new side and is
            // not yet claimed. With old query and header "id" and new header and cookie "id", the
            // header pairs with itself and the cookie is reported as moved from the query.
            for (auto it = lo; it != hi; ++it)
                if (!newByKey.contains(paramKey(*it->second)) && !moved.contains(it->second))
                    from = it->second;
            if (from) {
                moved.insert(from);
                add("parameter-moved", Level::Breaking, from->node, p.node, from->in, p.in,
                    fmt::format("{}: parameter '{}' moved from {} to {}", where, p.name, from->in,
                                p.in));
                continue;
            }
            added.push_back(&p);
        }
        for (const Parameter& p : o.parameters)
            if (!newByKey.contains(paramKey(p)) && !moved.contains(&p)) removed.push_back(&p);

        // One parameter gone and one come in the same place reads as a rename.
        std::unordered_set<const Parameter*> renamed;
        // A rename is assumed only if it is unambiguous. If the query loses "limit" and gains
        // "size", both integers, that is a rename. If it gains "size" and "count", there are two
        // candidates, and one removal and two additions are reported.
        for (const Parameter* gone : removed) {
            const Parameter* came = nullptr;
            int candidates = 0;
            // Only unclaimed additions in the same place count, and `came` keeps the last one
            // seen. It is non-null whenever `candidates` is 1, which the condition below tests
            // before it reads came->schema.
            for (const Parameter* a : added)
                if (a->in == gone->in && !renamed.contains(a)) came = a, ++candidates;
            int gones = 0;
            for (const Parameter* r : removed)
                if (r->in == gone->in) ++gones;
            // ...of the same type: a different type is another parameter.
            if (candidates != 1 || gones != 1 ||
                ViewSchema(m_oldRefs, gone->schema).types !=
                    ViewSchema(m_newRefs, came->schema).types)
                continue;
            // Both sides go into one set, since the two closing loops use it to skip additions and
            // removals already explained by a rename.
            renamed.insert(came);
            renamed.insert(gone);
            // A path parameter's name is not part of what a client sends.
            const Level level = gone->in == "path" ? Level::Info : Level::Breaking;
            add("parameter-renamed", level, gone->node, came->node, gone->name, came->name,
                fmt::format("{}: {} parameter '{}' renamed to '{}'", where, gone->in, gone->name,
                            came->name));
            // A renamed parameter is still compared in full, so a change of its bounds or of its
            // required flag is reported beside the rename.
            parameter(*gone, *came, where);
        }
        for (const Parameter* a : added) {
            if (renamed.contains(a)) continue;
            // A client that knows nothing of the new parameter leaves it out, which only matters
            // if the parameter is required.
            if (a->required)
                add("parameter-added-required", Level::Breaking, o.node, a->node, "", a->name,
                    fmt::format("{}: required {} parameter '{}' added", where, a->in, a->name));
            else
                add("parameter-added-optional", Level::Info, o.node, a->node, "", a->name,
                    fmt::format("{}: optional {} parameter '{}' added", where, a->in, a->name));
        }
        for (const Parameter* r : removed) {
            if (renamed.contains(r)) continue;
            add("parameter-removed", Level::Breaking, r->node, n.node, r->name, "",
                fmt::format("{}: {} parameter '{}' removed", where, r->in, r->name));
        }
    }

    void parameter(const Parameter& o, const Parameter& n, const std::string& where) {
        // A parameter defined once and used by many operations is judged
        // once, at its one place, like a shared schema.
        const std::uint64_t pair = (std::uint64_t{o.node} << 32) | n.node;
        // Parameters have a set of their own, apart from the two for schemas. The message of a
        // shared parameter names the operation that reached it first.
        if (!m_compared[2].insert(pair).second) return;
        const std::string label = fmt::format("{} parameter '{}'", n.in, n.name);
        if (!o.required && n.required)
            add("parameter-made-required", Level::Breaking, o.node, n.node, "false", "true",
                fmt::format("{}: {} made required", where, label));
        else if (o.required && !n.required)
            add("parameter-made-optional", Level::Info, o.node, n.node, "true", "false",
                fmt::format("{}: {} made optional", where, label));
        const SchemaView ov = ViewSchema(m_oldRefs, o.schema);
        const SchemaView nv = ViewSchema(m_newRefs, n.schema);
        // A parameter without a schema node is reported at the parameter itself.
        const NodeId oAt = ov.node != kNoNode ? ov.node : o.node;
        const NodeId nAt = nv.node != kNoNode ? nv.node : n.node;
        if (ov.types != nv.types) {
            // A parameter is sent by the client, so the new types must cover the old ones. From
            // integer to number is widened and info, from number to integer is changed and
            // breaking.
            const bool widened = covers(nv.types, ov.types);
            add(widened ? "parameter-type-widened" : "parameter-type-changed",
                widened ? Level::Info : Level::Breaking, oAt, nAt, joinTypes(ov.types),
                joinTypes(nv.types),
                fmt::format("{}: type of {} {}", where, label, widened ? "widened" : "changed"));
        }
        // Dropping the format lifts a restriction and is only info. Adding one or replacing it may
        // refuse values that were accepted before.
        if (ov.format != nv.format)
            add("parameter-format-changed", nv.format.empty() ? Level::Info : Level::Breaking, oAt,
                nAt, ov.format, nv.format, fmt::format("{}: format of {} changed", where, label));
        // The rest of what a value may be is judged as for a request body.
        constraints(ov, nv, Flow::Request, fmt::format("{}: {}", where, label), "parameter");
    }

    // Bodies and responses ------------------------------------------------

    void requestBody(const Operation& o, const Operation& n, const std::string& where) {
        // A body whose node is kNoNode is absent. The cases with one or both bodies missing return
        // early, so the comparison at the end can rely on both being there.
        const RequestBody& ob = o.body;
        const RequestBody& nb = n.body;
        if (ob.node == kNoNode && nb.node == kNoNode) return;
        if (ob.node == kNoNode) {
            if (nb.required)
                add("request-body-added-required", Level::Breaking, o.node, nb.node, "", "required",
                    fmt::format("{}: required request body added", where));
            else
                add("request-body-added", Level::Info, o.node, nb.node, "", "optional",
                    fmt::format("{}: optional request body added", where));
            return;
        }
        // Losing the body is rated as a warning, not as breaking, the same level as a removed
        // request property.
        if (nb.node == kNoNode) {
            add("request-body-removed", Level::Warning, ob.node, n.node, "body", "",
                fmt::format("{}: request body removed", where));
            return;
        }
        if (!ob.required && nb.required)
            add("request-body-made-required", Level::Breaking, ob.node, nb.node, "false", "true",
                fmt::format("{}: request body made required", where));
        media(ob.media, nb.media, ob.node, nb.node, Flow::Request, where + ": request body");
    }

    // Pairs responses by the exact status text, so "200" and "2XX" are different responses, and
    // replacing one by the other is reported as an addition and a removal.
    void responses(const Operation& o, const Operation& n, const std::string& where) {
        const NodeId newResponses = m_new.get(n.node, "responses");
        const NodeId oldResponses = m_old.get(o.node, "responses");
        for (const Response& r : n.responses) {
            auto match = std::find_if(o.responses.begin(), o.responses.end(),
                                      [&](const Response& x) { return x.status == r.status; });
            if (match == o.responses.end()) {
                add("response-status-added", Level::Info, oldResponses, r.node, "", r.status,
                    fmt::format("{}: response {} added", where, r.status));
                continue;
            }
            media(match->media, r.media, match->node, r.node, Flow::Response,
                  fmt::format("{}: response {}", where, r.status));
        }
        for (const Response& r : o.responses) {
            auto match = std::find_if(n.responses.begin(), n.responses.end(),
                                      [&](const Response& x) { return x.status == r.status; });
            if (match != n.responses.end()) continue;
            // Without a "responses" node on the new side, the removal is placed at the operation.
            const NodeId near = newResponses != kNoNode ? newResponses : n.node;
            // Clients depend on the success answer, so losing "200" is breaking, while losing
            // "404" is a warning.
            if (isSuccess(r.status))
                add("response-success-status-removed", Level::Breaking, r.node, near, r.status, "",
                    fmt::format("{}: success response {} removed", where, r.status));
            else
                add("response-status-removed", Level::Warning, r.node, near, r.status, "",
                    fmt::format("{}: response {} removed", where, r.status));
        }
    }

    // Pairs media types by their exact text. A removal is breaking in both directions: the client
    // either sends a type that is no longer listed or expects one that is no longer offered.
    // `oNear` and `nNear` stand in as the place on the side that lacks the type.
    void media(const std::vector<Media>& o, const std::vector<Media>& n, NodeId oNear, NodeId nNear,
               Flow flow, const std::string& where) {
        const char* side = flow == Flow::Request ? "request" : "response";
        for (const Media& m : n) {
            auto match =
                std::find_if(o.begin(), o.end(), [&](const Media& x) { return x.type == m.type; });
            if (match == o.end()) {
                add(fmt::format("{}-media-type-added", side), Level::Info, oNear, m.node, "",
                    m.type, fmt::format("{}: media type {} added", where, m.type));
                continue;
            }
            // Schemas are compared only if both sides have one.
            if (match->schema != kNoNode && m.schema != kNoNode)
                schema(match->schema, m.schema, flow, fmt::format("{} {}", where, m.type), "", 0);
        }
        for (const Media& m : o) {
            auto match =
                std::find_if(n.begin(), n.end(), [&](const Media& x) { return x.type == m.type; });
            if (match == n.end())
                add(fmt::format("{}-media-type-removed", side), Level::Breaking, m.node, nNear,
                    m.type, "", fmt::format("{}: media type {} removed", where, m.type));
        }
    }

    // Schemas --------------------------------------------------------------

    // `where` says whose schema it is ("POST /pets: request body
    // application/json"), `path` where in it ("owner.name"; "" for the top).
    void schema(NodeId oRaw, NodeId nRaw, Flow flow, const std::string& where,
                const std::string& path, int depth) {
        // Runs before the pair is recorded, so a pair refused for its depth can still be compared
        // when a shallower place reaches it.
        if (depth > kMaxSchemaDepth) return;
        // References are resolved before the pair is formed, so all places that refer to one
        // shared schema lead to the same pair.
        const NodeId oId = m_oldRefs.resolve(oRaw);
        const NodeId nId = m_newRefs.resolve(nRaw);
        if (oId == kNoNode || nId == kNoNode) return;
        const std::uint64_t pair = (std::uint64_t{oId} << 32) | nId;
        // The pair must be recorded before the descent. If Pet has a property "parent" that is a
        // Pet again, the inner call finds the pair already there and returns, which ends the
        // cycle. Each direction has its own set, because the same difference may be harmless in a
        // request and breaking in a response.
        if (!m_compared[flow == Flow::Request ? 0 : 1].insert(pair).second) return;
        if ((++m_steps & 0xFFF) == 0 && util::InterruptRequested()) return;

        const SchemaView ov = ViewSchema(m_oldRefs, oId);
        const SchemaView nv = ViewSchema(m_newRefs, nId);
        const std::string label =
            path.empty() ? where : fmt::format("{} property '{}'", where, path);
        const char* side = flow == Flow::Request ? "request" : "response";

        if (ov.types != nv.types) {
            if (flow == Flow::Request) {
                // The arguments of covers() are swapped between the two branches. From integer to
                // number is a widened request, which is info, but a changed response, which is
                // breaking, because a client that expects integers may now receive 1.5.
                const bool widened = covers(nv.types, ov.types);
                add(widened ? "request-type-widened" : "request-type-narrowed",
                    widened ? Level::Info : Level::Breaking, ov.node, nv.node, joinTypes(ov.types),
                    joinTypes(nv.types),
                    fmt::format("{}: type {}", label, widened ? "widened" : "narrowed"));
            } else {
                const bool narrowed = covers(ov.types, nv.types);
                add(narrowed ? "response-type-narrowed" : "response-type-changed",
                    narrowed ? Level::Info : Level::Breaking, ov.node, nv.node, joinTypes(ov.types),
                    joinTypes(nv.types),
                    fmt::format("{}: type {}", label, narrowed ? "narrowed" : "changed"));
            }
        }
        // Whether one format is stricter than another is not worked out here, so a change is a
        // warning in both directions.
        if (ov.format != nv.format)
            add(fmt::format("{}-format-changed", side), Level::Warning, ov.node, nv.node, ov.format,
                nv.format, fmt::format("{}: format changed", label));
        constraints(ov, nv, flow, label, side);
        properties(ov, nv, flow, where, path, depth);
        // The items of a list are marked by "[]" in the path, so a field of them appears as
        // "tags[].name".
        if (ov.items != kNoNode && nv.items != kNoNode)
            schema(ov.items, nv.items, flow, where, path + "[]", depth + 1);
    }

    // Enums and bounds; `label` is the place, `prefix` the rule's first word.
    void constraints(const SchemaView& ov, const SchemaView& nv, Flow flow, const std::string& at,
                     const char* prefix) {
        // Enum changes are placed at the enum itself, or at the schema on the side that has none.
        const NodeId oEnum = ov.enumNode != kNoNode ? ov.enumNode : ov.node;
        const NodeId nEnum = nv.enumNode != kNoNode ? nv.enumNode : nv.node;
        const bool request = flow == Flow::Request;
        if (ov.hasEnum || nv.hasEnum) {
            std::unordered_set<std::string_view> before(ov.enumValues.begin(), ov.enumValues.end());
            std::unordered_set<std::string_view> now(nv.enumValues.begin(), nv.enumValues.end());
            // With an enum on both sides the values are compared one by one. Going from {a, b} to
            // {a, c} loses b, which is breaking in a request because clients may send it, and
            // gains c, which is breaking in a response because clients may not know it.
            if (ov.hasEnum && nv.hasEnum) {
                for (const auto& v : ov.enumValues)
                    if (!now.contains(v))
                        add(fmt::format("{}-enum-value-removed", prefix),
                            request ? Level::Breaking : Level::Info, oEnum, nEnum, v, "",
                            fmt::format("{}: enum value '{}' removed", at, v));
                for (const auto& v : nv.enumValues)
                    if (!before.contains(v))
                        add(fmt::format("{}-enum-value-added", prefix),
                            request ? Level::Info : Level::Breaking, oEnum, nEnum, "", v,
                            fmt::format("{}: enum value '{}' added", at, v));
            } else if (nv.hasEnum && request) {
                // The old side took values without a list, so a client may be sending some that
                // the new list lacks.
                add(fmt::format("{}-enum-added", prefix), Level::Breaking, ov.node, nEnum, "",
                    fmt::format("{} values", nv.enumValues.size()),
                    fmt::format("{}: values limited to an enum", at));
            }
        }
        // The bounds and the closing of additional properties are judged for requests alone, where
        // a tighter limit refuses what a client sends.
        if (!request) return;
        // The flag after the two values tells bound() which way is tighter: true for an upper
        // limit, false for a lower one.
        bound(ov.maxLength, nv.maxLength, true, ov, nv, prefix, "max-length", "maxLength", at);
        bound(ov.maximum, nv.maximum, true, ov, nv, prefix, "maximum", "maximum", at);
        bound(ov.minLength, nv.minLength, false, ov, nv, prefix, "min-length", "minLength", at);
        bound(ov.minimum, nv.minimum, false, ov, nv, prefix, "minimum", "minimum", at);
        // Once closed, the schema refuses extra fields that clients could send before.
        if (!ov.closed && nv.closed)
            add(fmt::format("{}-additional-properties-closed", prefix), Level::Breaking, ov.node,
                nv.node, "open", "false", fmt::format("{}: additional properties closed", at));
    }

    // An upper bound lowered (or a lower one raised), or one newly added,
    // refuses values a client could send before; one removed refuses none.
    void bound(std::optional<double> o, std::optional<double> n, bool upper, const SchemaView& ov,
               const SchemaView& nv, const char* prefix, const char* rule, const char* key,
               const std::string& at) {
        // Equal also when both bounds are absent, so from here on at least one of them is set.
        if (o == n) return;
        // Read from the left: a removed bound is never tighter, a new one always is, and otherwise
        // the numbers decide. maxLength from 50 to 20 is tighter, "lowered" and breaking, while 20
        // to 50 is "raised" and info. For minLength it is the reverse: 1 to 3 is "raised" and
        // breaking.
        const bool tighter = !n ? false : !o ? true : upper ? *n < *o : *n > *o;
        const char* verb =
            upper ? (tighter ? "lowered" : "raised") : (tighter ? "raised" : "lowered");
        // The verb chosen above describes a change between two values, so it is replaced when one
        // side has none. It ends up in the rule name too, as in "request-max-length-removed".
        if (!n) verb = "removed";
        if (!o) verb = "added";
        add(fmt::format("{}-{}-{}", prefix, rule, verb), tighter ? Level::Breaking : Level::Info,
            ov.node, nv.node, o ? shown(*o) : "", n ? shown(*n) : "",
            fmt::format("{}: {} {}", at, key, verb));
    }

    // Pairs properties by name, first over the new side for additions, changes and the descent,
    // then over the old side for removals. The views in `before` and `now` point into `ov` and
    // `nv`, which stay alive in the caller during the recursion.
    void properties(const SchemaView& ov, const SchemaView& nv, Flow flow, const std::string& where,
                    const std::string& path, int depth) {
        if (ov.properties.empty() && nv.properties.empty()) return;
        std::unordered_map<std::string_view, NodeId> before;
        before.reserve(ov.properties.size());
        for (const auto& [name, node] : ov.properties) before.emplace(name, node);
        std::unordered_set<std::string_view> now;
        now.reserve(nv.properties.size());
        // Searches by halves, so the lists of required names must be sorted.
        auto has = [](const std::vector<std::string>& list, std::string_view name) {
            return std::binary_search(list.begin(), list.end(), name);
        };
        const bool request = flow == Flow::Request;
        const char* side = request ? "request" : "response";
        for (const auto& [name, node] : nv.properties) {
            now.insert(name);
            // Builds the dotted path from the top schema: "name" inside "owner" becomes
            // "owner.name".
            const std::string sub = path.empty() ? name : path + "." + name;
            const std::string label = fmt::format("{} property '{}'", where, sub);
            const bool required = has(nv.required, name);
            auto match = before.find(name);
            if (match == before.end()) {
                // A new property refuses old requests only if it is required. In a response it is
                // extra data and stays info.
                if (request && required)
                    add("request-property-added-required", Level::Breaking, ov.node, node, "", name,
                        fmt::format("{}: required property added", label));
                else
                    add(fmt::format("{}-property-added", side), Level::Info, ov.node, node, "",
                        name, fmt::format("{}: property added", label));
                // An added property is reported as a whole. There is no old schema to compare it
                // with, so there is no descent.
                continue;
            }
            const bool wasRequired = has(ov.required, name);
            // In a request this asks more of the client. In a response it promises more, which is
            // info.
            if (!wasRequired && required)
                add(fmt::format("{}-property-made-required", side),
                    request ? Level::Breaking : Level::Info, match->second, node, "false", "true",
                    fmt::format("{}: made required", label));
            // The mirror case: a client may leave out what it used to send, but may no longer
            // count on what it used to receive.
            if (wasRequired && !required)
                add(fmt::format("{}-property-made-optional", side),
                    request ? Level::Info : Level::Breaking, match->second, node, "true", "false",
                    fmt::format("{}: made optional", label));
            schema(match->second, node, flow, where, sub, depth + 1);
        }
        // A client that still sends a dropped property may go unnoticed, hence a warning, but one
        // that reads it from a response finds it gone, hence breaking.
        for (const auto& [name, node] : ov.properties) {
            if (now.contains(name)) continue;
            const std::string sub = path.empty() ? name : path + "." + name;
            add(fmt::format("{}-property-removed", side),
                request ? Level::Warning : Level::Breaking, node, nv.node, name, "",
                fmt::format("{} property '{}': property removed", where, sub));
        }
    }

    // Security -------------------------------------------------------------

    void security(const Operation& o, const Operation& n, const std::string& where) {
        // The list holds alternatives, any one of which is enough. An operation is open to callers
        // without credentials if the list is empty or one of its alternatives names no scheme.
        auto open = [](const std::vector<Requirement>& list) {
            return list.empty() || std::any_of(list.begin(), list.end(), [](const Requirement& r) {
                       return r.schemes.empty();
                   });
        };
        std::unordered_set<std::string_view> before, now;
        for (const auto& r : o.security) before.insert(r.schemes);
        for (const auto& r : n.security) now.insert(r.schemes);
        const bool wasOpen = open(o.security);
        const bool isOpen = open(n.security);
        const NodeId nNear = n.securityNode != kNoNode ? n.securityNode : n.node;
        const NodeId oNear = o.securityNode != kNoNode ? o.securityNode : o.node;
        for (const auto& r : n.security) {
            // The empty alternative is not reported as a requirement of its own; it has its effect
            // through `wasOpen` and `isOpen`.
            if (before.contains(r.schemes) || r.schemes.empty()) continue;
            // A new alternative beside the old ones asks nothing more of a client.
            const Level level = wasOpen && !isOpen ? Level::Breaking : Level::Info;
            add("security-requirement-added", level, oNear, r.node, "", r.schemes,
                fmt::format("{}: security requirement {} added", where, r.schemes));
        }
        // Covers the case the loop above passes over in silence: anonymous access is gone, but
        // each remaining alternative was there before. From "none or apiKey" to "apiKey" alone
        // adds no scheme, yet callers without credentials are now refused.
        if (wasOpen && !isOpen && n.security.empty() == false &&
            std::all_of(n.security.begin(), n.security.end(),
                        [&](const Requirement& r) { return before.contains(r.schemes); }))
            add("security-requirement-added", Level::Breaking, oNear, nNear, "none", "required",
                fmt::format("{}: credentials now required", where));
        for (const auto& r : o.security) {
            if (now.contains(r.schemes) || r.schemes.empty()) continue;
            // If the operation is now open, clients of the dropped scheme can still call it
            // without credentials. Otherwise those that had only this scheme are locked out, even
            // if other alternatives remain.
            const Level level = isOpen ? Level::Info : Level::Breaking;
            add("security-requirement-removed", level, r.node, nNear, r.schemes, "",
                fmt::format("{}: security requirement {} removed", where, r.schemes));
        }
    }
};

}  // namespace

// Each call makes a fresh Comparer, so neither the compared pairs nor the found changes carry over
// to the next comparison. The result is an error if the run was interrupted.
Result<std::vector<Change>> Compare(const Document& oldDoc, const Document& newDoc) {
    return Comparer(oldDoc, newDoc).run();
}

}  // namespace velto::specdiff
