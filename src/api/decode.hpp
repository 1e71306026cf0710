#pragma once

// Decoders of the platform's records from JSON values (see json_read.hpp for
// the matching rules).

#include <string>

#include "api/json_read.hpp"
#include "api/records.hpp"

namespace velto::api {

// The success / error / message envelope around every platform answer.
struct Envelope {
    bool Success = false;
    std::string Error;
    std::string Message;
};

// Decode a timestamp from one of its accepted forms (see timestamp.cpp).
Result<Timestamp> DecodeTimestamp(json::Value value);

Status DecodeEnvelope(json::Value value, Envelope& out);
Status DecodeOrganization(json::Value value, OrganizationInfo& out);
Status DecodeService(json::Value value, Service& out);
Status DecodeLock(json::Value value, ServiceLock& out);
Status DecodePage(json::Value value, PageRecord& out);
Status DecodeAsset(json::Value value, AssetRecord& out);
Status DecodeApiSpec(json::Value value, ApiSpec& out);

// Read a timestamp member: missing leaves `out` unchanged; null and every
// other value go through DecodeTimestamp.
Status ReadTimestamp(json::Value object, std::string_view key, Timestamp& out);

// Parse a body and decode its top level as an envelope plus the payload that
// `payload` reads from the same object.
template <class F>
Result<Envelope> DecodeBody(const std::string& body, F payload) {
    VELTO_TRY(doc, json::Document::ParseHeld(body));
    json::Value root = doc.root();
    Envelope envelope;
    VELTO_TRY_STATUS(json::ExpectObject(root, "response"));
    VELTO_TRY_STATUS(DecodeEnvelope(root, envelope));
    VELTO_TRY_STATUS(payload(root));
    return envelope;
}

}  // namespace velto::api
