#include "cmd/root.hpp"
#include "console/console.hpp"
#include "errors/errors.hpp"
#include "version/version.hpp"

int main(int argc, char** argv) {
    velto::version::Stamp();
    velto::console::Init();
    auto result = velto::cmd::Execute(argc, argv);
    if (!result) {
        velto::errors::Print(result.error());
        return 1;
    }
    return 0;
}
