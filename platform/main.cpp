// velto-platform: serve the platform's REST API from a local data folder.

#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/options.hpp"
#include "platform/server.hpp"

namespace {

int fail(const std::string& text) {
    fmt::print(stderr, "velto-platform: {}\n", text);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velto::platform;
    auto parsed = ParseArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed) {
        fmt::print(stderr, "velto-platform: {}\nRun velto-platform --help for usage.\n",
                   parsed.error().text());
        return 2;
    }
    if (parsed->help) {
        fmt::print("{}", HelpText());
        return 0;
    }

    // The server's threads inherit this mask, so SIGINT and SIGTERM reach
    // only the main thread's sigwait and shutdown runs in ordinary code.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Everything in the data folder is private to the server's user.
    ::umask(077);

    auto server = PlatformServer::Create(parsed->options);
    if (!server) return fail(server.error().text());
    if (auto bound = (*server)->bind(); !bound) return fail(bound.error().text());

    bool served = true;
    std::thread serving([&] {
        served = (*server)->run();
        // Wake the main thread if serving ended by itself.
        ::kill(::getpid(), SIGTERM);
    });
    if (parsed->options.exitWithStdin)
        // Nothing else waits for this thread: the process ends with it
        // blocked in its read, or after it has asked for the stop.
        std::thread([] {
            char buffer[256];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    // Announce the address only once connections are taken: whoever waits
    // for this line may use the server, or stop it, at once. A signal that
    // came meanwhile stays pending for the sigwait below.
    if ((*server)->waitUntilServing()) {
        if (const auto& token = (*server)->demoToken()) fmt::print("token: {}\n", *token);
        fmt::print("velto-platform listening on {}\n", (*server)->apiUrl());
        std::fflush(stdout);
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    (*server)->stop();
    serving.join();
    server->reset();  // closes the database before exit
    return served ? 0 : fail("the server stopped unexpectedly");
}
