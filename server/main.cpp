// tarven-server: parses the command line, opens the store, seeds the demo account if asked, and
// serves until SIGINT or SIGTERM.
#include "server/config.h"
#include "server/http/service.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
    using namespace tarven::server;
    ParseOutcome parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.config) {
        (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.text;
        return parsed.exitCode;
    }

    // Block the stop signals in every thread; one thread waits for them and stops the server.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        Service service(*parsed.config, std::cout, std::cerr);
        service.bind();
        service.seedDemo();
        std::atomic<bool> served{false};
        std::thread waiter([&service, &served, signals] {
            int received = 0;
            sigwait(&signals, &received);
            // A signal during start-up: keep asking until the server runs (stop() before that is a no-op).
            while (!served.load()) {
                service.stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        bool ok = service.listen();
        served = true;
        // listen() also returns when the socket fails; wake the waiter so it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "tarven-server: " << e.what() << std::endl;
        return 1;
    }
}
