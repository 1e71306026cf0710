#pragma once

// The project and platform that the end-to-end tests of `velto docs publish`
// start from: a running velto-platform, a current token for it, a small
// project (README, pages, two images, an OpenAPI file) and a temporary folder
// of velto's own, so that a test sees every page file velto leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.hpp"
#include "support/credential_store.hpp"
#include "support/platform_launcher.hpp"
#include "support/temp_dir.hpp"

namespace velto::test {

namespace fs = std::filesystem;

constexpr const char* kSlug = "payments";

class PublishTest : public ::testing::Test {
protected:
    PlatformLauncher platform;
    CliRunner velto;
    TempDir tmp;  // the temporary folder velto's page uploads go through

    void SetUp() override {
        velto.setEnv("VELTO_API_URL", platform.apiUrl());
        velto.setEnv("TMPDIR", tmp.path().string());
        velto.homeDir().write(kCredentialStore, CredentialStoreWith(platform.token()));
        writeProject();
    }

    // Write the project's files afresh, in place of whatever is there.
    void writeProject() {
        for (const char* name : {"velto.yaml", "README.md", "docs", "openapi.yaml"})
            fs::remove_all(velto.workDir() / name);
        velto.work().write("velto.yaml",
                           "service: Payments\n"
                           "slug: payments\n"
                           "description: Takes payments\n"
                           "tags:\n    - pay\n"
                           "config:\n    docsFolder: docs\n    apiSpecPath: openapi.yaml\n");
        velto.work().write("README.md", "# Payments\n\nSee [setup](docs/setup.md).\n");
        velto.work().write("docs/setup.md", "# Setup\n\n![Logo](img/logo.png)\n");
        velto.work().write("docs/guide/usage.md", "# Usage\n\nBack to [setup](../setup.md).\n");
        velto.work().write("docs/img/logo.png", "png-bytes-1");
        velto.work().write("docs/img/old.png", "png-bytes-2");
        velto.work().write("openapi.yaml", "openapi: 3.0.3\npaths: {}\n");
    }

    CliResult publish(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"docs", "publish", "--yes"};
        args.insert(args.end(), extra.begin(), extra.end());
        return velto.run(args);
    }

    nlohmann::json state() { return platform.stateBySlug(kSlug); }

    static std::vector<std::string> paths(const nlohmann::json& list, const char* key) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item.at(key).get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Paths of the requests the platform received, as "METHOD path".
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& r : platform.requests())
            out.push_back(r.at("method").get<std::string>() + " " +
                          r.at("path").get<std::string>());
        return out;
    }

    int countCalls(const std::string& methodAndSuffix) {
        int n = 0;
        for (const auto& c : calls())
            if (c.starts_with(methodAndSuffix.substr(0, methodAndSuffix.find(' '))) &&
                c.ends_with(methodAndSuffix.substr(methodAndSuffix.find(' ') + 1)))
                ++n;
        return n;
    }

    // No page file is left where velto makes them: the folder TMPDIR names,
    // or the client's own temporary folder for a client of another system.
    bool noTempPagesLeft() const {
        if (!ForeignClient()) return fs::is_empty(tmp.path());
        const fs::path folder = ForeignClientTempFolder();
        if (folder.empty()) return true;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("velto-page-")) return false;
        return true;
    }
};

}  // namespace velto::test
