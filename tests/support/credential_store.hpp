#pragma once

#include <string>

namespace velto::test {

// Where velto keeps its credential store, below the home folder.
inline constexpr const char* kCredentialStore = ".config/velto/config.json";

// A credential store holding one token named "ci" of organization org-1
// ("Test Org"), with `current` naming the current token.
inline std::string CredentialStoreWith(const std::string& token,
                                       const std::string& current = "ci") {
    return R"({"tokens":[{"name":"ci","token":")" + token +
           R"(","organization":"Test Org","organizationId":"org-1","created":"2025-01-01T00:00:00Z"}],"current":")" +
           current + R"(","lastUsed":"2025-01-01T00:00:00Z"})";
}

}  // namespace velto::test
