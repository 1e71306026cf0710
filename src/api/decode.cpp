/*
 * Fills the client's records from parsed JSON values. A decoder checks that its value is an object
 * or null, then reads members one by one into the caller's record and returns the first failure,
 * so a failed record may be partly filled. Null passes the check and has no members to find, so
 * the record stays as it was. Times go through ReadTimestamp, which may need the value's raw text;
 * service metadata is read leniently and cannot fail a service.
 */
#include "api/decode.hpp"

#include "util/time.hpp"

namespace velto::api {

using json::ReadField;

Status ReadTimestamp(json::Value object, std::string_view key, Timestamp& out) {
    // The usual form, RFC 3339 text, needs no raw text; the other forms are
    // told apart by it ("{}" is the zero time, "{ }" is refused).
    auto plain = json::PlainMember(object, key);
    if (!plain) return {};
    // A string that is not RFC 3339, like null or a number, falls through to DecodeTimestamp,
    // which decides whether it is accepted.
    if (auto text = json::StringOf(*plain))
        if (auto parsed = util::ParseRFC3339(*text)) {
            out = Timestamp{parsed->seconds, parsed->nanos};
            return {};
        }
    // Looked up again because PlainMember leaves the raw text empty. Member scans the object's
    // text for it, a cost the usual form avoids.
    auto member = json::Member(object, key);
    if (!member) return {};
    VELTO_TRY(stamp, DecodeTimestamp(*member));
    out = stamp;
    return {};
}

// Success being false is not a failure here: the caller has to look at the field. A missing
// "success" keeps the caller's value, which is false in a fresh Envelope.
Status DecodeEnvelope(json::Value v, Envelope& out) {
    VELTO_TRY_STATUS(json::ExpectObject(v, "response"));
    VELTO_TRY_STATUS(ReadField(v, "success", out.Success));
    VELTO_TRY_STATUS(ReadField(v, "error", out.Error));
    return ReadField(v, "message", out.Message);
}

Status DecodeOrganization(json::Value v, OrganizationInfo& out) {
    VELTO_TRY_STATUS(json::ExpectObject(v, "organization"));
    VELTO_TRY_STATUS(ReadField(v, "id", out.ID));
    return ReadField(v, "name", out.Name);
}

namespace {

// The service's metadata entries that read as the client writes them (a
// text key, any value, an optional text description); a listing whose
// metadata is otherwise is still a listing, so nothing here fails.
void readMetadata(json::Value service, std::vector<ServiceMetadata>& out) {
    auto list = json::Member(service, "metadata");
    if (!list || !list->json.is_array()) return;
    (void)json::ForEachElement(*list, [&](json::Value element) -> Status {
        // An empty Status skips this element alone; a failure would end ForEachElement and lose
        // the entries after it.
        if (!element.json.is_object()) return {};
        auto key = json::Member(element, "key");
        auto keyText = key ? json::StringOf(*key) : std::nullopt;
        if (!keyText) return {};
        ServiceMetadata entry;
        entry.Key = std::string(*keyText);
        if (auto value = json::Member(element, "value")) {
            // The record holds an nlohmann tree, so the raw text is parsed again. The false
            // argument turns exceptions off: a text that does not parse comes back discarded and
            // drops the entry.
            entry.Value = nlohmann::json::parse(json::RawText(*value), nullptr, false);
            if (entry.Value.is_discarded()) return {};
        }
        if (auto description = json::Member(element, "description"))
            if (auto text = json::StringOf(*description)) entry.Description = std::string(*text);
        out.push_back(std::move(entry));
        return {};
    });
}

}  // namespace

Status DecodeService(json::Value v, Service& out) {
    VELTO_TRY_STATUS(json::ExpectObject(v, "service"));
    VELTO_TRY_STATUS(ReadField(v, "id", out.ID));
    VELTO_TRY_STATUS(ReadField(v, "name", out.Name));
    VELTO_TRY_STATUS(ReadField(v, "slug", out.Slug));
    VELTO_TRY_STATUS(ReadField(v, "description", out.Description));
    // Entries are appended, so the record should start empty, as the fresh ones from ReadList and
    // ReadRecord do.
    readMetadata(v, out.Metadata);
    return {};
}

Status DecodeLock(json::Value v, ServiceLock& out) {
    VELTO_TRY_STATUS(json::ExpectObject(v, "lock"));
    VELTO_TRY_STATUS(ReadField(v, "serviceId", out.ServiceID));
    VELTO_TRY_STATUS(ReadField(v, "lockedBy", out.LockedBy));
    VELTO_TRY_STATUS(ReadTimestamp(v, "lockedAt", out.LockedAt));
    VELTO_TRY_STATUS(ReadTimestamp(v, "expiresAt", out.ExpiresAt));
    return ReadField(v, "operation", out.Operation);
}

Status DecodePage(json::Value v, PageRecord& out) {
    VELTO_TRY_STATUS(json::ExpectObject(v, "page"));
    VELTO_TRY_STATUS(ReadField(v, "filePath", out.FilePath));
    VELTO_TRY_STATUS(ReadField(v, "title", out.Title));
    VELTO_TRY_STATUS(ReadField(v, "order", out.Order));
    VELTO_TRY_STATUS(ReadField(v, "storageUrl", out.StorageURL));
    VELTO_TRY_STATUS(ReadField(v, "hash", out.Hash));
    return ReadTimestamp(v, "updatedAt", out.UpdatedAt);
}

Status DecodeAsset(json::Value v, AssetRecord& out) {
    VELTO_TRY_STATUS(json::ExpectObject(v, "asset"));
    VELTO_TRY_STATUS(ReadField(v, "path", out.Path));
    VELTO_TRY_STATUS(ReadField(v, "hash", out.Hash));
    // A JSON integer is required: 12 is read, while 12.0 or the string "12" fails the asset.
    VELTO_TRY_STATUS(ReadField(v, "size", out.Size));
    VELTO_TRY_STATUS(ReadField(v, "storageUrl", out.StorageURL));
    VELTO_TRY_STATUS(ReadField(v, "contentType", out.ContentType));
    return ReadTimestamp(v, "updatedAt", out.UpdatedAt);
}

Status DecodeApiSpec(json::Value v, ApiSpec& out) {
    VELTO_TRY_STATUS(json::ExpectObject(v, "apiSpec"));
    VELTO_TRY_STATUS(ReadField(v, "filePath", out.FilePath));
    VELTO_TRY_STATUS(ReadField(v, "storageUrl", out.StorageURL));
    VELTO_TRY_STATUS(ReadField(v, "hash", out.Hash));
    VELTO_TRY_STATUS(ReadField(v, "size", out.Size));
    VELTO_TRY_STATUS(ReadField(v, "format", out.Format));
    return ReadTimestamp(v, "updatedAt", out.UpdatedAt);
}

}  // namespace velto::api
