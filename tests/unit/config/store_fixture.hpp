#pragma once

// The credential store's tests share a home folder of their own and one
// sample store.

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.hpp"
#include "support/env_guard.hpp"
#include "support/temp_dir.hpp"

namespace velto::config {

// A home of the test's own, named to the program the way this system names
// it (HOME, or the profile folder on Windows).
class CredentialStore : public ::testing::Test {
protected:
    test::TempDir home;
    test::EnvGuard homeEnv{test::kHomeVariable, home.path().string()};
    std::filesystem::path file() const { return home.path() / ".config/velto/config.json"; }
};

inline Config sample() {
    Config c;
    c.Tokens.push_back({"laptop", "velto_abcdefghijklmnopqrstuv", "Acme", "org-1",
                        *util::ParseRFC3339("2025-07-11T06:28:25.123400+02:00")});
    c.Current = "laptop";
    c.LastUsed = *util::ParseRFC3339("2025-07-12T00:00:00Z");
    return c;
}

}  // namespace velto::config
