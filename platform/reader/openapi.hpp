#pragma once

// The reader's page for a service's OpenAPI (3.x) or Swagger (2.0)
// specification: its operations grouped by tag, each with method, path,
// summary, parameters and responses, read from the stored YAML or JSON.

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.hpp"

namespace velto::platform::reader {

struct ApiParameter {
    std::string name;
    std::string in;  // path, query, header, cookie, body, formData
    std::string type;
    std::string description;
    bool required = false;
};

struct ApiResponse {
    std::string status;  // "200", "4XX", "default"
    std::string description;
};

struct ApiOperation {
    std::string method;  // lower case, as in the document
    std::string path;
    std::string summary;
    std::string description;  // Markdown
    std::string operationId;
    bool deprecated = false;
    std::vector<ApiParameter> parameters;
    std::vector<std::string> requestTypes;  // media types of the request body
    std::vector<ApiResponse> responses;
};

struct ApiTag {
    std::string name;
    std::string description;  // Markdown
    std::vector<ApiOperation> operations;
};

struct ApiDocument {
    std::string title;
    std::string version;
    std::string description;   // Markdown
    std::vector<ApiTag> tags;  // the document's tag order, then first use
    bool truncated = false;    // past the most operations shown
};

// The most operations, and parameters or responses of one, that are shown:
// a specification beyond that is no reading matter, and aliases in YAML can
// make a small file describe millions.
inline constexpr std::size_t kMaxOperations = 2000;
inline constexpr std::size_t kMaxOperationParts = 200;

// Read the document: YAML or JSON with an "openapi" or "swagger" key and
// "paths". Parameters and responses given by a local "$ref" are looked up.
// Fail with the reason the text is no such document.
Result<ApiDocument> ReadApiDocument(std::string_view text);

// The page's HTML: title, description, then each tag's operations.
std::string ApiDocumentHtml(const ApiDocument& document);

}  // namespace velto::platform::reader
