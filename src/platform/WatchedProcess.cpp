/*
 * Runs a child process and reports its output and its end through handlers called on a detached
 * watcher thread. start spawns the child, puts it with the handlers into a shared State and hands
 * that to watch. watch reads the pipes, collects the exit status, runs the termination handler and
 * only then marks the state finished. The owner's calls reach the child through the same State and
 * its lock, and the watcher can outlive the owner.
 */
#include "platform/WatchedProcess.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <thread>

#include "platform/Socket.h"

namespace daverost::platform {

// Held by both the WatchedProcess and its watcher, so the child object stays alive until the later
// of the two lets go.
struct WatchedProcess::State {
    std::mutex lock;  // guards everything below; never held while a handler runs
    std::condition_variable finishedChanged;
    std::unique_ptr<Subprocess> child;
    OutputHandler onOutput;
    TerminationHandler onTermination;
    bool finished = false;
};

namespace {

using Clock = std::chrono::steady_clock;

// A failed call gives -1, and watch then falls back to asking the child at intervals.
UniqueFd openPidFd(pid_t pid) {
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

void deliver(WatchedProcess::State& state, std::string_view chunk) {
    WatchedProcess::OutputHandler handler;
    {
        std::lock_guard guard(state.lock);
        // Copied so that it runs unlocked: a handler may call terminate or removeHandlers without
        // deadlock. A copy taken just before removeHandlers still gets its chunk.
        handler = state.onOutput;
    }
    if (handler) handler(chunk);
}

// Reads until both pipes end, or briefly after the child ended (a grandchild may keep a pipe
// open); the child's exit is seen through its pidfd, without reaping it early.
void watch(std::shared_ptr<WatchedProcess::State> state, int outputFd, int errorFd, UniqueFd pidFd) {
    std::vector<int> open{outputFd, errorFd};
    std::optional<Clock::time_point> drainUntil;
    while (!open.empty()) {
        std::vector<pollfd> fds;
        for (int fd : open) fds.push_back({fd, POLLIN, 0});
        // Added last, so fds[i] keeps matching open[i]. Left out once draining, because an ended
        // child's pidfd stays readable and poll would return at once each time.
        if (pidFd && !drainUntil) fds.push_back({pidFd.get(), POLLIN, 0});
        int timeout = -1;
        if (drainUntil) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*drainUntil - Clock::now());
            // The deadline is fixed when the exit is seen, so a grandchild that keeps writing
            // can't prolong the drain.
            if (left.count() <= 0) break;
            timeout = static_cast<int>(left.count());
        } else if (!pidFd) {
            timeout = 100;  // no pidfd: look at the child now and then
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        if (!drainUntil) {
            // While not draining, the last entry is the pidfd. After an interrupted poll its
            // revents are still the 0 set above.
            bool exited = pidFd && (fds.back().revents & POLLIN);
            if (!pidFd) {
                std::lock_guard guard(state->lock);
                exited = !state->child->isRunning();
            }
            if (exited) drainUntil = Clock::now() + std::chrono::milliseconds(250);
        }
        if (ready <= 0) continue;
        for (std::size_t i = 0; i < open.size(); ++i) {
            // A hang-up is read too: buffered output may remain, and only a read of 0 bytes shows
            // the end.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[16384];
            const ssize_t n = ::read(open[i], chunk, sizeof chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) {
                // Erasing shifts the later entries away from their fds, so the pass stops here and
                // the next poll reports whatever is still ready.
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            deliver(*state, std::string_view(chunk, static_cast<std::size_t>(n)));
        }
    }
    // The child has ended or closed its output; wait for its exit without holding the lock, so
    // isRunning and terminate stay answered meanwhile.
    int status = -1;
    WatchedProcess::TerminationHandler handler;
    while (true) {
        {
            std::lock_guard guard(state->lock);
            if (!state->child->isRunning()) {
                status = state->child->wait(std::chrono::milliseconds(0)).value_or(-1);
                // Taken out under the lock, so removeHandlers either comes before this and
                // suppresses the call, or comes after and leaves it to run. Clearing both also
                // releases what the handlers captured.
                handler = std::move(state->onTermination);
                state->onOutput = nullptr;
                state->onTermination = nullptr;
                break;
            }
        }
        if (pidFd) {
            // Becomes readable when the child ends; the one-second limit just makes the loop ask
            // again.
            pollfd exitFd{pidFd.get(), POLLIN, 0};
            ::poll(&exitFd, 1, 1000);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Runs before `finished` is set, so a handler that calls waitUntilFinished on its own process
    // can only time out.
    if (handler) handler(status);
    std::lock_guard guard(state->lock);
    state->finished = true;
    state->finishedChanged.notify_all();
}

}  // namespace

Result<std::shared_ptr<WatchedProcess>> WatchedProcess::start(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment, OutputHandler onOutput,
    TerminationHandler onTermination) {
    ProcessOptions options;
    options.input = ProcessOptions::Input::null;
    options.output = ProcessOptions::Output::pipe;
    options.error = ProcessOptions::Error::pipe;
    options.environment = environment;
    std::string error;
    auto child = Subprocess::spawn(executable, arguments, options, &error);
    if (!child) return Result<std::shared_ptr<WatchedProcess>>::failure(error);
    // The pid and both descriptors are read before the child moves into the state, which leaves
    // this pointer empty.
    const pid_t pid = child->pid();
    UniqueFd pidFd = openPidFd(pid);
    const int outputFd = child->outputFd();
    const int errorFd = child->errorFd();
    auto state = std::make_shared<State>();
    state->child = std::move(child);
    state->onOutput = std::move(onOutput);
    state->onTermination = std::move(onTermination);
    // The pipes stay owned by the child object, which the state keeps until the watcher is done.
    std::thread(watch, state, outputFd, errorFd, std::move(pidFd)).detach();
    // The watcher already runs by now, so handlers may be called before start returns.
    return std::shared_ptr<WatchedProcess>(new WatchedProcess(std::move(state), pid));
}

WatchedProcess::~WatchedProcess() {
    // Doesn't wait: the watcher goes on with the state, and handlers not removed beforehand may
    // still run after this object is gone.
    terminate();
}

bool WatchedProcess::isRunning() const {
    std::lock_guard guard(state_->lock);
    return state_->child->isRunning();
}

void WatchedProcess::terminate() {
    std::lock_guard guard(state_->lock);
    state_->child->terminate();
}

void WatchedProcess::removeHandlers() {
    std::lock_guard guard(state_->lock);
    state_->onOutput = nullptr;
    state_->onTermination = nullptr;
}

bool WatchedProcess::waitUntilFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    // Returns at once when already finished, and false when the time runs out first.
    return state_->finishedChanged.wait_for(guard, timeout, [&] { return state_->finished; });
}

}  // namespace daverost::platform
