#include "cmd/root.hpp"

namespace velto::cmd {

// Placeholder until the command tree lands.
Status Execute(int, char**) {
    return {};
}

}  // namespace velto::cmd
