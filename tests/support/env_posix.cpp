/*
 * Changes the test process's own environment through POSIX setenv, which overwrites existing
 * values here, and unsetenv.
 */
#include <cstdlib>

#include "support/env_guard.hpp"

namespace velto::test {

const char* const kHomeVariable = "HOME";

void SetEnvVar(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvVar(const std::string& name) {
    ::unsetenv(name.c_str());
}

}  // namespace velto::test
