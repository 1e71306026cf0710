#include "api/body.hpp"

#include <cmath>
#include <vector>

namespace velto::api {
namespace {

// nlohmann writes NaN and infinities as null; the platform must not receive a
// silently changed value, so refuse them. Walks with an explicit stack so a
// deeply nested value cannot exhaust the call stack.
std::optional<std::string> unsupportedNumber(const nlohmann::ordered_json& root) {
    std::vector<const nlohmann::ordered_json*> pending{&root};
    while (!pending.empty()) {
        const auto* j = pending.back();
        pending.pop_back();
        if (j->is_number_float()) {
            double d = j->get<double>();
            if (std::isnan(d)) return "NaN";
            if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
        } else if (j->is_structured()) {
            for (const auto& child : *j) pending.push_back(&child);
        }
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> EncodeBody(const nlohmann::ordered_json& body) {
    if (auto bad = unsupportedNumber(body)) return Fail("unsupported value: " + *bad);
    try {
        return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } catch (const nlohmann::ordered_json::exception& e) {
        return Fail(e.what());
    }
}

}  // namespace velto::api
