#pragma once

// The parts of an API description the comparison looks at, read the same
// way from OpenAPI 3.x and Swagger 2.0: servers, and per operation its
// parameters, request body, responses and security. Every part keeps the
// node it came from, for its pointer and place. Schemas stay nodes of the
// document; SchemaView reads one with its "$ref" followed and "allOf"
// merged.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "errors/errors.hpp"
#include "specdiff/document.hpp"

namespace velto::specdiff {

// Follows "$ref"s of one document, remembering each answer, so that a
// reference used a thousand times is looked up once and a loop of
// references ends (it resolves to kNoNode).
class Refs {
public:
    explicit Refs(const Document& doc) : m_doc(doc) {}
    // The node `id` stands for once its "$ref"s are followed.
    NodeId resolve(NodeId id);
    const Document& doc() const { return m_doc; }

private:
    const Document& m_doc;
    std::unordered_map<NodeId, NodeId> m_memo;
};

struct Media {
    std::string type;
    NodeId node = kNoNode;  // the media type's entry (3.x) or the response/parameter (2.0)
    NodeId schema = kNoNode;
};

struct Parameter {
    std::string name;
    std::string in;
    bool required = false;
    NodeId node = kNoNode;
    NodeId schema = kNoNode;  // 2.0 keeps type, format and enum on the parameter itself
};

struct RequestBody {
    NodeId node = kNoNode;  // kNoNode when the operation takes none
    bool required = false;
    std::vector<Media> media;
};

struct Response {
    std::string status;
    NodeId node = kNoNode;
    std::vector<Media> media;
};

// One alternative of an operation's security: the schemes it needs
// together, as "a + b", or "" for the empty requirement (no credentials).
struct Requirement {
    std::string schemes;
    NodeId node = kNoNode;
};

struct Operation {
    std::string method;  // upper case
    std::string path;    // as written
    NodeId node = kNoNode;
    bool deprecated = false;
    std::vector<Parameter> parameters;
    RequestBody body;
    std::vector<Response> responses;
    std::vector<Requirement> security;
    NodeId securityNode = kNoNode;  // where the requirements that apply are written
};

struct PathItem {
    std::string path;  // as written
    NodeId node = kNoNode;
    std::vector<Operation> operations;
};

struct Server {
    std::string url;
    NodeId node = kNoNode;
};

struct Api {
    std::vector<Server> servers;
    NodeId serversNode = kNoNode;
    // Keyed by the path with every template name blanked ("/pets/{}"), since
    // renaming a path's parameter changes nothing a client sends.
    std::vector<std::pair<std::string, PathItem>> paths;
};

// Read the API of a document; `side` names it in a failure ("old
// document: no 'openapi' or 'swagger' version key").
Result<Api> ReadApi(const Document& doc, Refs& refs, std::string_view side);

// A schema as the comparison sees it: its own keywords and those of every
// "allOf" part, with the references followed.
struct SchemaView {
    NodeId node = kNoNode;           // the schema (resolved)
    std::vector<std::string> types;  // sorted; "null" for a nullable one; empty: any
    std::string format;
    std::vector<std::pair<std::string, NodeId>> properties;  // in the order written
    std::vector<std::string> required;
    bool hasEnum = false;
    NodeId enumNode = kNoNode;
    std::vector<std::string> enumValues;
    std::optional<double> maxLength, minLength, maximum, minimum;
    bool closed = false;  // additionalProperties: false
    NodeId items = kNoNode;
};

// Build the view of `id` (a schema node, perhaps a "$ref"). allOf parts
// are merged to a bounded depth, each at most once.
SchemaView ViewSchema(Refs& refs, NodeId id);

}  // namespace velto::specdiff
