// The OpenAPI check needs a handful of facts from a document that may hold a
// million paths: the version keys, whether "paths" is a mapping, and every
// operationId with its place. It takes them from the YAML parser's events
// in one pass, as they go by, and never builds a tree of the document (a
// tree costs many times the size of its text). YAML also reads JSON and
// gives every value its place in the text. JSON that it cannot take (escaped
// surrogate pairs, a key given twice, nesting deeper than the YAML check
// takes) is read by the JSON reader instead, as a tree of it would hold it:
// keys in byte order, the last of duplicate keys counting, and no places, so
// its findings are put at the file's start.

#include "check/openapi.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <utility>

#include "api/json_read.hpp"
#include "check/kinds.hpp"
#include "check/line_index.hpp"
#include "project/yaml_syntax.hpp"
#include "util/input_file.hpp"
#include "util/interrupt.hpp"

namespace velto::check {
namespace {

constexpr std::array<std::string_view, 8> kMethods = {"get",     "put",  "post",  "delete",
                                                      "options", "head", "patch", "trace"};

std::optional<std::size_t> methodIndex(std::string_view key) {
    for (std::size_t i = 0; i < kMethods.size(); ++i)
        if (kMethods[i] == key) return i;
    return std::nullopt;
}

using Text = std::shared_ptr<const std::string>;

Text textOf(std::string_view value) {
    return std::make_shared<const std::string>(value);
}

// An operationId and where it stands. Texts are shared, not copied: an alias
// may repeat one many times.
struct OperationId {
    Text value;
    TextPosition at;
};

// The operationIds of a path item, or of every path item of a mapping, in
// the order the check takes them: path by path, each in the order of
// kMethods.
using OperationIds = std::vector<OperationId>;

// What the check needs to know of a node wherever it is used: its kind and
// place, its value when it is a scalar, and for a mapping what it holds as
// an operation, as a path item and (kept only where an alias may ask for it
// later) as the paths.
struct Summary {
    enum class Kind { Null, Scalar, Sequence, Mapping };
    Kind kind = Kind::Null;
    TextPosition at;
    Text scalar;
    std::optional<OperationId> operationId;
    OperationIds operations;
    std::shared_ptr<const OperationIds> paths;
};

// The facts of a document that the findings come from.
struct Facts {
    std::optional<Summary> root;
    std::optional<Summary> openapi;
    std::optional<Summary> swagger;
    std::optional<Summary> paths;
    bool webhooks = false;
    bool components = false;
    // Each operationId used before, with the place of its first use.
    std::vector<std::pair<OperationId, TextPosition>> duplicates;
};

class DuplicateIds {
public:
    explicit DuplicateIds(Facts& facts) : m_facts(facts) {}
    void take(const OperationIds& ids) {
        for (const OperationId& id : ids) {
            auto [first, inserted] = m_seen.emplace(*id.value, id.at);
            if (!inserted) m_facts.duplicates.emplace_back(id, first->second);
        }
    }

private:
    Facts& m_facts;
    std::unordered_map<std::string, TextPosition> m_seen;
};

// The keys of the top level the check reads.
enum class RootKey { None, OpenApi, Swagger, Paths, Webhooks, Components, Count };

RootKey rootKey(std::string_view key) {
    if (key == "openapi") return RootKey::OpenApi;
    if (key == "swagger") return RootKey::Swagger;
    if (key == "paths") return RootKey::Paths;
    if (key == "webhooks") return RootKey::Webhooks;
    if (key == "components") return RootKey::Components;
    return RootKey::None;
}

// Stores what the top level says under one of its keys.
void takeRootValue(Facts& facts, RootKey key, const Summary& value) {
    switch (key) {
        case RootKey::OpenApi:
            facts.openapi = value;
            break;
        case RootKey::Swagger:
            facts.swagger = value;
            break;
        case RootKey::Paths:
            facts.paths = value;
            break;
        case RootKey::Webhooks:
            facts.webhooks = true;
            break;
        case RootKey::Components:
            facts.components = true;
            break;
        default:
            break;
    }
}

// Reads the facts from the YAML nodes. A look-up by key takes the first
// entry whose key is that text: a key written twice is a syntax error, but
// an alias may still name a key again.
class YamlFacts {
public:
    YamlFacts(LineIndex& index, Facts& facts) : m_index(index), m_facts(facts), m_ids(facts) {}

    Status take(const project::YamlNode& node) {
        // An empty value stands where the next node starts.
        if (m_empty) {
            m_empty->at = m_index.at(node.offset);
            done(*std::exchange(m_empty, std::nullopt), false);
        }
        using Kind = project::YamlNode::Kind;
        switch (node.kind) {
            case Kind::Scalar: {
                Summary s;
                if (!isNull(node)) {
                    s.kind = Summary::Kind::Scalar;
                    s.scalar = textOf(node.value);
                } else if (node.value.empty() && node.anchor.empty()) {
                    m_empty = std::move(s);
                    return {};
                }
                s.at = m_index.at(node.offset);
                if (!node.anchor.empty()) m_anchors[std::string(node.anchor)] = s;
                done(std::move(s), false);
                return {};
            }
            case Kind::Alias: {
                auto found = m_anchors.find(std::string(node.value));
                if (found == m_anchors.end()) return Fail("the referenced anchor is not defined");
                done(found->second, false);
                return {};
            }
            case Kind::SequenceStart:
            case Kind::MappingStart:
                open(node);
                return {};
            case Kind::End:
                close();
                return {};
            case Kind::DocumentEnd:
                return {};
        }
        return {};
    }

private:
    struct Frame {
        Summary summary;
        std::string anchor;
        bool root = false;
        // The root's paths: their ids go to the check as they come.
        bool streamsPaths = false;
        // An anchored mapping keeps its ids as paths for the aliases to come.
        std::shared_ptr<OperationIds> keptPaths;
        bool expectKey = true;
        Text key;  // the key of the entry whose value comes next, when a scalar
        bool operationIdSeen = false;
        std::array<bool, kMethods.size()> methodSeen{};
        std::array<std::optional<OperationId>, kMethods.size()> methods;
        std::array<bool, static_cast<std::size_t>(RootKey::Count)> rootKeySeen{};
    };

    LineIndex& m_index;
    Facts& m_facts;
    DuplicateIds m_ids;
    std::vector<Frame> m_frames;
    std::unordered_map<std::string, Summary> m_anchors;
    bool m_rootOpened = false;
    bool m_nextStreamsPaths = false;
    std::optional<Summary> m_empty;  // an empty value, placed by the node after it

    // What reads as null: a plain scalar without a tag that is empty or one
    // of the null words.
    static bool isNull(const project::YamlNode& node) {
        if (!node.plain || node.tagged) return false;
        return node.value.empty() || node.value == "~" || node.value == "null" ||
               node.value == "Null" || node.value == "NULL";
    }

    void open(const project::YamlNode& node) {
        Frame frame;
        frame.summary.kind = node.kind == project::YamlNode::Kind::MappingStart
                                 ? Summary::Kind::Mapping
                                 : Summary::Kind::Sequence;
        frame.summary.at = m_index.at(node.offset);
        frame.anchor = std::string(node.anchor);
        frame.root = !std::exchange(m_rootOpened, true);
        frame.streamsPaths = std::exchange(m_nextStreamsPaths, false);
        if (!frame.anchor.empty()) frame.keptPaths = std::make_shared<OperationIds>();
        m_frames.push_back(std::move(frame));
    }

    void close() {
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        Summary s = std::move(frame.summary);
        for (auto& id : frame.methods)
            if (id) s.operations.push_back(std::move(*id));
        s.paths = std::move(frame.keptPaths);
        if (!frame.anchor.empty()) m_anchors[frame.anchor] = s;
        done(std::move(s), frame.streamsPaths);
    }

    // A node is complete: it is the root, a key or a value of the mapping
    // around it, or an item of a list. `streamed` says its ids as paths
    // were already taken.
    void done(Summary s, bool streamed) {
        m_nextStreamsPaths = false;
        if (m_frames.empty()) {
            if (!m_facts.root) m_facts.root = std::move(s);
            return;
        }
        Frame& frame = m_frames.back();
        if (frame.summary.kind != Summary::Kind::Mapping) return;
        if (frame.expectKey) {
            frame.expectKey = false;
            frame.key = s.kind == Summary::Kind::Scalar ? s.scalar : nullptr;
            m_nextStreamsPaths = frame.root && frame.key && rootKey(*frame.key) == RootKey::Paths &&
                                 !frame.rootKeySeen[static_cast<std::size_t>(RootKey::Paths)];
            return;
        }
        frame.expectKey = true;
        value(frame, s, streamed);
    }

    void value(Frame& frame, const Summary& s, bool streamed) {
        // Every entry is a path item when this mapping is (or may be) the paths.
        if (s.kind == Summary::Kind::Mapping) {
            if (frame.streamsPaths) m_ids.take(s.operations);
            if (frame.keptPaths)
                frame.keptPaths->insert(frame.keptPaths->end(), s.operations.begin(),
                                        s.operations.end());
        }
        if (!frame.key) return;
        const std::string& key = *frame.key;
        if (key == "operationId") {
            if (!std::exchange(frame.operationIdSeen, true) && s.kind == Summary::Kind::Scalar)
                frame.summary.operationId = OperationId{s.scalar, s.at};
        } else if (auto method = methodIndex(key)) {
            if (!std::exchange(frame.methodSeen[*method], true) && s.kind == Summary::Kind::Mapping)
                frame.methods[*method] = s.operationId;
        }
        if (!frame.root) return;
        const RootKey which = rootKey(key);
        if (which == RootKey::None ||
            std::exchange(frame.rootKeySeen[static_cast<std::size_t>(which)], true))
            return;
        takeRootValue(m_facts, which, s);
        // Paths named by an alias are checked now; written out, they were
        // checked as they came.
        if (which == RootKey::Paths && !streamed && s.kind == Summary::Kind::Mapping && s.paths)
            m_ids.take(*s.paths);
    }
};

// The JSON reader's events, for text that is JSON. Checking alone, it keeps
// nothing but the depth; collecting, it keeps the facts as a tree of the
// document would hold them.
class JsonFacts : public nlohmann::json_sax<nlohmann::json> {
public:
    JsonFacts(Facts& facts, bool collect) : m_facts(facts), m_collect(collect) {}

    enum class Stop { None, Error, Nesting, Interrupted };
    Stop stop = Stop::None;
    std::string error;          // the reader's message, when stopped by an error
    std::size_t errorByte = 0;  // and the byte it counts it at
    bool placed = false;        // whether the error has a place

    // The path items, by path; each with its operations' ids by method.
    using PathItem = std::array<std::optional<Text>, kMethods.size()>;
    using Paths = std::map<std::string, PathItem>;

    // The ids of the paths read, path by path in byte order.
    OperationIds pathIds() const {
        OperationIds out;
        for (const auto& [path, item] : m_paths)
            for (const auto& id : item)
                if (id) out.push_back({*id, {1, 1}});
        return out;
    }

    bool null() override { return scalar(Summary::Kind::Null, nullptr); }
    bool boolean(bool value) override {
        return scalar(Summary::Kind::Scalar, textOf(value ? "true" : "false"));
    }
    bool number_integer(number_integer_t value) override { return number(nlohmann::json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return number(nlohmann::json(value)); }
    bool number_float(number_float_t value, const string_t&) override {
        return number(nlohmann::json(value));
    }
    bool string(string_t& value) override { return scalar(Summary::Kind::Scalar, textOf(value)); }
    bool binary(binary_t&) override { return scalar(Summary::Kind::Scalar, nullptr); }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        if (!m_collect || m_frames.empty()) return live();
        m_frames.back().key = std::move(key);
        return live();
    }
    bool parse_error(std::size_t byte, const std::string&,
                     const nlohmann::detail::exception& e) override {
        stop = Stop::Error;
        error = e.what();
        errorByte = byte;
        placed = dynamic_cast<const nlohmann::json::parse_error*>(&e) != nullptr;
        return false;
    }

private:
    enum class Role { Root, Paths, PathItem, Operation, Other };
    struct Frame {
        bool object;
        Role role;
        std::string key;
        std::unique_ptr<Paths> paths;  // a paths mapping being read
        PathItem methods;              // a path item being read
        std::optional<Text> operationId;
    };

    Facts& m_facts;
    bool m_collect;
    std::vector<Frame> m_frames;
    Paths m_paths;

    bool live() {
        if (!util::InterruptRequested()) return true;
        stop = Stop::Interrupted;
        return false;
    }

    bool number(const nlohmann::json& value) {
        return scalar(Summary::Kind::Scalar, textOf(value.dump()));
    }

    bool scalar(Summary::Kind kind, Text value) {
        if (!m_collect) return live();
        Summary s;
        s.kind = kind;
        s.scalar = std::move(value);
        if (m_frames.empty()) {
            m_facts.root = s;
        } else {
            valueDone(s, nullptr);
        }
        return live();
    }

    bool open(bool object) {
        if (m_frames.size() >= api::json::kMaxNesting) {
            stop = Stop::Nesting;
            return false;
        }
        if (!m_collect) {
            m_frames.push_back({object, Role::Other, {}, nullptr, {}, {}});
            return live();
        }
        Role role = Role::Other;
        if (m_frames.empty()) {
            role = Role::Root;
        } else if (object) {
            const Frame& parent = m_frames.back();
            if (parent.object && parent.role == Role::Root && parent.key == "paths")
                role = Role::Paths;
            else if (parent.object && parent.role == Role::Paths)
                role = Role::PathItem;
            else if (parent.object && parent.role == Role::PathItem && methodIndex(parent.key))
                role = Role::Operation;
        }
        m_frames.push_back(
            {object, role, {}, role == Role::Paths ? std::make_unique<Paths>() : nullptr, {}, {}});
        return live();
    }

    bool close() {
        if (!m_collect) {
            m_frames.pop_back();
            return live();
        }
        Frame frame = std::move(m_frames.back());
        m_frames.pop_back();
        Summary s;
        s.kind = frame.object ? Summary::Kind::Mapping : Summary::Kind::Sequence;
        if (m_frames.empty()) {
            m_facts.root = s;
        } else {
            valueDone(s, &frame);
        }
        return live();
    }

    // A value is complete under the key its object was given last; in a
    // tree of the document a later value of the same key replaces it.
    void valueDone(const Summary& s, Frame* inner) {
        Frame& frame = m_frames.back();
        if (!frame.object) return;
        const bool object = s.kind == Summary::Kind::Mapping;
        switch (frame.role) {
            case Role::Root:
                if (RootKey key = rootKey(frame.key); key != RootKey::None) {
                    takeRootValue(m_facts, key, s);
                    if (key == RootKey::Paths) {
                        m_paths.clear();
                        if (object && inner && inner->paths) m_paths = std::move(*inner->paths);
                    }
                }
                break;
            case Role::Paths:
                (*frame.paths)[frame.key] = object && inner ? inner->methods : PathItem{};
                break;
            case Role::PathItem:
                if (auto method = methodIndex(frame.key))
                    frame.methods[*method] =
                        object && inner ? inner->operationId : std::optional<Text>();
                break;
            case Role::Operation:
                if (frame.key == "operationId")
                    frame.operationId = s.kind == Summary::Kind::Scalar
                                            ? std::optional<Text>(s.scalar)
                                            : std::nullopt;
                break;
            case Role::Other:
                break;
        }
    }
};

bool looksLikeJson(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// The offset of the bracket that opens one level more than `limit`, in text
// that is JSON up to there.
std::size_t nestingOffset(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

std::string nestingMessage(std::size_t limit) {
    return fmt::format("more than {} levels of nesting", limit);
}

// Why a read stopped, placed.
struct Refusal {
    TextPosition at;
    std::string message;
};

class OpenApiChecker {
public:
    OpenApiChecker(std::string_view text, const std::string& path)
        : m_text(text), m_path(path), m_index(text) {}

    Result<std::vector<Finding>> run() {
        std::string_view body = m_text;
        if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
        if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            add({1, 1}, Severity::Error, "the file is empty");
            return std::move(m_out);
        }
        VELTO_TRY(refusal, read());
        if (refusal) {
            add(refusal->at, Severity::Error, std::move(refusal->message));
            return std::move(m_out);
        }
        checkRoot();
        return std::move(m_out);
    }

private:
    std::string_view m_text;
    const std::string& m_path;
    LineIndex m_index;
    Facts m_facts;
    std::vector<Finding> m_out;

    void add(TextPosition at, Severity severity, std::string message) {
        m_out.push_back({m_path, at.line, at.column, severity, std::move(message),
                         std::string(kind::kOpenApi)});
    }

    // Read the facts, or return where and why the text cannot be read; fail
    // only when interrupted. Text that looks like JSON must be JSON: YAML
    // would take some broken JSON (a key with no value) for something else.
    Result<std::optional<Refusal>> read() {
        const bool json = looksLikeJson(m_text);
        if (json) {
            VELTO_TRY(refusal, readJson(false));
            if (refusal) return refusal;
        }
        YamlFacts yaml(m_index, m_facts);
        Status syntax = project::CheckYamlSyntax(
            m_text, project::kMaxYamlNesting,
            [&yaml](const project::YamlNode& node) { return yaml.take(node); });
        if (syntax) return std::nullopt;
        if (util::InterruptRequested()) return Fail("interrupted");
        if (!json) {
            PlacedMessage placed = placeMessage(syntax.error().text());
            return Refusal{placed.position, std::move(placed.message)};
        }
        // Valid JSON the YAML reader cannot take: read it again as JSON,
        // without places.
        m_facts = Facts{};
        return readJson(true);
    }

    Result<std::optional<Refusal>> readJson(bool collect) {
        JsonFacts reader(m_facts, collect);
        nlohmann::json::sax_parse(m_text, &reader);
        switch (reader.stop) {
            case JsonFacts::Stop::None:
                break;
            case JsonFacts::Stop::Interrupted:
                return Fail("interrupted");
            case JsonFacts::Stop::Nesting:
                return Refusal{m_index.at(nestingOffset(m_text, api::json::kMaxNesting)),
                               nestingMessage(api::json::kMaxNesting)};
            case JsonFacts::Stop::Error: {
                if (!reader.placed) return Refusal{{1, 1}, reader.error};
                std::string what = reader.error;
                const std::size_t colon = what.find(": ", what.find("column"));
                if (colon != std::string::npos) what = what.substr(colon + 2);
                return Refusal{m_index.at(reader.errorByte > 0 ? reader.errorByte - 1 : 0),
                               "not valid JSON: " + what};
            }
        }
        if (collect && m_facts.paths && m_facts.paths->kind == Summary::Kind::Mapping) {
            DuplicateIds ids(m_facts);
            ids.take(reader.pathIds());
        }
        return std::nullopt;
    }

    static std::optional<std::string> scalar(const std::optional<Summary>& node) {
        if (!node || node->kind != Summary::Kind::Scalar) return std::nullopt;
        return *node->scalar;
    }

    void checkRoot() {
        const std::optional<Summary>& root = m_facts.root;
        if (!root || root->kind != Summary::Kind::Mapping) {
            add(root ? root->at : TextPosition{1, 1}, Severity::Error,
                "the top level is not a mapping of keys");
            return;
        }
        const auto openapi = scalar(m_facts.openapi);
        const auto swagger = scalar(m_facts.swagger);
        bool optionalPaths = false;
        if (m_facts.openapi) {
            if (!openapi || !openapi->starts_with("3."))
                add(m_facts.openapi->at, Severity::Error,
                    fmt::format("openapi version '{}' is not 3.x", openapi.value_or("")));
            // From 3.1 on a document may describe only webhooks or components.
            optionalPaths = openapi && !openapi->starts_with("3.0");
        } else if (m_facts.swagger) {
            if (swagger != "2.0")
                add(m_facts.swagger->at, Severity::Error,
                    fmt::format("swagger version '{}' is not 2.0", swagger.value_or("")));
        } else {
            add({1, 1}, Severity::Error, "no 'openapi' (3.x) or 'swagger' (2.0) version key");
            return;
        }
        if (!m_facts.paths) {
            if (!(optionalPaths && (m_facts.webhooks || m_facts.components)))
                add({1, 1}, Severity::Error, "no 'paths' key: the document describes no API");
            return;
        }
        if (m_facts.paths->kind != Summary::Kind::Mapping) {
            add(m_facts.paths->at, Severity::Error, "'paths' is not a mapping of paths");
            return;
        }
        for (const auto& [id, first] : m_facts.duplicates)
            add(id.at, Severity::Warning,
                fmt::format("duplicate operationId '{}' (first used at line {})", *id.value,
                            first.line));
    }
};

}  // namespace

Result<std::vector<Finding>> checkOpenApi(std::string_view text, const std::string& path) {
    return OpenApiChecker(text, path).run();
}

Result<std::vector<Finding>> checkOpenApiFile(const util::PathInput& file) {
    const std::string path = file.shown();
    auto tooLarge = [&path] {
        return Fail(fmt::format("{} is larger than {} MiB", path, kMaxApiSpecSize >> 20));
    };
    VELTO_TRY(input, util::InputFile::OpenRegular(file));
    // Refused on its size alone, unread; one that grows meanwhile still
    // stops at the limit.
    VELTO_TRY(info, input.info());
    if (info.size > static_cast<std::int64_t>(kMaxApiSpecSize)) return tooLarge();
    VELTO_TRY(text, input.readAll(kMaxApiSpecSize));
    if (text.size() > kMaxApiSpecSize) return tooLarge();
    return checkOpenApi(text, path);
}

Status refuseNonOpenApiFile(const util::PathInput& file) {
    auto findings = checkOpenApiFile(file);
    if (!findings) return Fail(Error::Wrap("could not read spec file", findings.error()));
    for (const Finding& finding : *findings) {
        if (finding.severity != Severity::Error) continue;
        return Fail(fmt::format("{} is not an OpenAPI or Swagger document: line {}, column {}: {}",
                                file.shown(), finding.line, finding.column, finding.message));
    }
    return {};
}

}  // namespace velto::check
