// A receiver on its own for load tests: serves on the given port (0: a free one) with the token
// "load-token", prints {"port": N, "pid": P} and runs until SIGTERM or SIGINT. Effects go nowhere.
// Usage: sync_receiver_serve [port]

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/MainQueue.h"
#include "support/CommandLine.h"
#include "sync/MacSyncManager.h"

using namespace daverost;

int main(int argc, char** argv) {
    const bench::CommandLine line(argc, argv, "[port, 0 for a free one, default 0]");
    line.atMost(1);
    const auto port = static_cast<std::uint16_t>(line.whole(line.at(1), 0, "the port", 0, 65535));
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // threads started below inherit the mask

    auto mainQueue = std::make_shared<platform::ManualMainQueue>();
    platform::MainQueue::install(mainQueue);
    char pattern[] = "/tmp/daverost-load-XXXXXX";
    const std::filesystem::path home = ::mkdtemp(pattern);
    MacSyncManager::Dependencies dependencies;
    dependencies.receiverPort = port;
    dependencies.storedKey = [] { return std::optional<SymmetricKey>(); };
    dependencies.receiverKeys = [] { return std::vector<Bytes>{}; };
    dependencies.downloadsFolder = [&] { return home / "Downloads"; };
    MacSyncManager manager(std::move(dependencies));
    manager.updateToken("load-token");
    manager.startReceiverServer();
    if (!manager.isRunning()) return 1;
    std::printf("{\"port\": %d, \"pid\": %d}\n", manager.receiverPort(), static_cast<int>(::getpid()));
    std::fflush(stdout);

    // Drop the queued effects now and then, so they don't pile up.
    timespec tick{0, 200'000'000};
    for (;;) {
        siginfo_t info;
        if (sigtimedwait(&stopSignals, &info, &tick) > 0) break;
        mainQueue->pump();
    }
    manager.stop();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
