#pragma once

// What every route handler works with: the request body read once through a
// limit while it is hashed, the answer envelope, and typed access to fields of
// a JSON body that refuses wrong types instead of guessing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "errors/errors.hpp"
#include "platform/store/records.hpp"
#include "util/hash.hpp"

namespace velto::platform {

enum class BodyStatus { Ok, TooLarge, Refused, Broken };

// The request body, read at most once. Everything read is counted and hashed,
// so the request log sees each body whoever consumed it.
class BodyReader {
public:
    using Sink = std::function<bool(std::string_view)>;

    BodyReader(const httplib::Request& req, const httplib::ContentReader* reader,
               std::uint64_t limit);

    // Feed the whole body to the sink: Refused when the sink said stop,
    // TooLarge past the limit, Broken when the connection failed.
    BodyStatus consume(const Sink& sink);
    // Read the whole body into memory, within the reader's limit and `limit`.
    BodyStatus readAll(std::string& out, std::uint64_t limit);
    // Read and drop whatever no handler read, so the connection stays usable.
    void drain();

    // Keep a copy of the body when it is at most `limit` bytes (for the log).
    void captureUpTo(std::size_t limit) { m_captureLimit = limit; }
    // The copy, when one was asked for and the body fitted.
    std::optional<std::string> captured() const;
    // Whether reading ended early (too large, broken): the connection then
    // holds unread bytes and must not carry another request.
    bool leftUnread() const { return m_leftUnread; }

    std::uint64_t size() const { return m_size; }
    // The MD5 of everything read, taken once reading is over.
    const std::string& hexDigest();

private:
    const httplib::Request& m_req;
    const httplib::ContentReader* m_reader;
    std::uint64_t m_limit;
    std::uint64_t m_size = 0;
    // A digest that cannot be started makes every read Broken.
    Result<util::Md5> m_md5 = util::Md5::Create();
    bool m_consumed = false;
    bool m_leftUnread = false;
    std::size_t m_captureLimit = 0;
    std::string m_capture;
    std::optional<std::string> m_digest;
};

// Answer a JSON body with the status.
void SendJson(httplib::Response& res, int status, const Json& body);
// Answer {"success":true, ...payload} with the status.
void SendOk(httplib::Response& res, Json payload = Json::object(), int status = 200);
// The body {"<key>": [rows], "success": true}, the very bytes SendOk gives
// for it (`key` sorts before "success"), written row by row as the rows are
// read rather than as one document tree: the lists of a large service are
// large.
class OkRows {
public:
    explicit OkRows(std::string_view key);
    // The body to append the next row to, as SendJson would write it.
    std::string& next();
    // Answer with the body and status 200.
    void send(httplib::Response& res) &&;

private:
    std::string m_body;
    bool m_empty = true;
};
// Answer {"success":false,"error":text, ...extra} with the status.
void SendError(httplib::Response& res, int status, std::string_view text,
               Json extra = Json::object());
// The envelope for a body that could not be read.
void SendBodyFailure(httplib::Response& res, BodyStatus status);

// Parse a JSON object body; the error text is ready for a 400 answer.
Result<Json> ParseJsonObject(std::string_view text);

// Typed fields of a JSON object. Missing or null reads as nothing; another
// type than the one asked for fails with a text naming the field.
Result<std::optional<std::string>> OptionalText(const Json& obj, const char* key);
Result<std::string> RequiredText(const Json& obj, const char* key);
Result<std::optional<std::int64_t>> OptionalInteger(const Json& obj, const char* key);
Result<std::optional<bool>> OptionalBool(const Json& obj, const char* key);
Result<std::optional<Json>> OptionalArray(const Json& obj, const char* key);
Result<std::optional<Json>> OptionalObject(const Json& obj, const char* key);

// The values of a query parameter, in request order. Query values are decoded
// as form values ("+" is a space), the way clients escape them.
std::vector<std::string> QueryValues(const httplib::Request& req, std::string_view key);
// The first value of a query parameter, if any.
std::optional<std::string> QueryValue(const httplib::Request& req, std::string_view key);

}  // namespace velto::platform
