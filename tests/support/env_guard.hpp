#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velto::test {

// The variable that names the user's home folder to the program: HOME, and
// USERPROFILE on Windows.
extern const char* const kHomeVariable;

// Set or remove a variable of the test process's own environment.
void SetEnvVar(const std::string& name, const std::string& value);
void UnsetEnvVar(const std::string& name);

// Sets an environment variable for its lifetime and restores the old value.
class EnvGuard {
public:
    EnvGuard(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            SetEnvVar(name, *value);
        else
            UnsetEnvVar(name);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        if (m_old)
            SetEnvVar(m_name, *m_old);
        else
            UnsetEnvVar(m_name);
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace velto::test
