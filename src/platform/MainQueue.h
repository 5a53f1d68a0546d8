#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace daverost::platform {

// The main thread's work queue. The application installs a Qt-backed one; tests install a
// ManualMainQueue and pump it themselves.
class MainQueue {
  public:
    using Work = std::function<void()>;
    virtual ~MainQueue() = default;

    virtual void post(Work work) = 0;
    virtual bool isMainThread() const = 0;

    static void install(std::shared_ptr<MainQueue> queue);
    // The installed queue; a ManualMainQueue owned by the calling thread when none was installed.
    static MainQueue& current();
};

// Posts work to the main thread, or runs it at once when already there.
void runOnMain(MainQueue::Work work);
// Always posts, even from the main thread, so the caller's stack unwinds first.
void postToMain(MainQueue::Work work);

// A main queue that runs its work only when pumped, on the thread that created it.
class ManualMainQueue : public MainQueue {
  public:
    ManualMainQueue();
    ~ManualMainQueue() override;

    void post(Work work) override;
    bool isMainThread() const override;

    // Runs everything posted so far (and whatever that posts); returns how many items ran.
    std::size_t pump();
    // Pumps until `done` holds or the time runs out; true when it held.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace daverost::platform
