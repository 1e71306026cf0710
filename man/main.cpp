// Writes every manual page into one folder at build time: velto-man DIR.
// velto-man --project-file-table prints the README's table of velto.yaml's
// keys, which a test holds to the same declarations.
// Pages of commands that no longer exist are removed, so the folder holds
// exactly the pages the programs have.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "man/pages.hpp"

namespace {

namespace fs = std::filesystem;

bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velto-man DIR | --project-file-table\n");
        return 2;
    }
    // The README's table of velto.yaml's keys, to paste where it stands.
    if (std::string(argv[1]) == "--project-file-table") {
        std::fputs(velto::manual::ProjectFileMarkdown().c_str(), stdout);
        return 0;
    }
    fs::path dir = argv[1];
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<fs::path> old;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".1" || it->path().extension() == ".5")
            old.push_back(it->path());
    for (const auto& file : old)
        if (!ec) fs::remove(file, ec);
    if (ec) {
        std::fprintf(stderr, "velto-man: cannot clear %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    for (const auto& page : velto::manual::AllPages()) {
        fs::path file = dir / (page.name + "." + std::to_string(page.section));
        if (!writeFile(file, velto::cli::RenderManPage(page, velto::manual::Footer()))) {
            std::fprintf(stderr, "velto-man: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
