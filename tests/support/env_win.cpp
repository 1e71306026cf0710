#include <cstdlib>

#include "support/env_guard.hpp"

namespace velto::test {

const char* const kHomeVariable = "USERPROFILE";

// The C runtime's copy of the environment is what getenv reads.
void SetEnvVar(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable.
void UnsetEnvVar(const std::string& name) {
    ::_putenv_s(name.c_str(), "");
}

}  // namespace velto::test
