#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/client.hpp"
#include "support/scripted_server.hpp"

namespace velto::test {

inline constexpr std::string_view kToken = "velto_0123456789abcdefXYZ";

// A client talking to a scripted server under the base path /api.
class WireTest : public ::testing::Test {
protected:
    ScriptedServer server;
    api::Client client{server.url() + "/api"};
};

// The error text of a failed result, or "" when it succeeded.
template <class R>
std::string errorText(const R& result) {
    return result ? std::string() : result.error().text();
}

}  // namespace velto::test
