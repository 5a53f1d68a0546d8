/*
 * Passes buffers round a ring between a producer thread, which fills them, and the calling thread,
 * which empties them. Two running counts under one mutex decide whose turn a buffer is, and the
 * callbacks run outside that mutex so that filling and emptying overlap. The producer is joined
 * before the call returns, so state on the caller's stack can be captured by reference.
 */
#include "platform/RelayPipe.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace daverost::platform {

bool RelayPipe::run(std::size_t bufferSize, const Produce& produce, const Consume& consume,
                    const Abort& abort) {
    std::array<std::unique_ptr<std::uint8_t[]>, bufferCount> buffers;
    for (auto& buffer : buffers) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    return runBuffers(
        [&](std::size_t index) { return produce(buffers[index].get(), bufferSize); },
        [&](std::size_t index, std::size_t size) { return consume(buffers[index].get(), size); }, abort);
}

bool RelayPipe::runBuffers(const Fill& fill, const Empty& empty, const Abort& abort) {
    std::array<std::size_t, bufferCount> sizes{};  // 0: the end
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0, emptied = 0;  // buffers handed over / given back, counted from the start
    bool consumerDone = false;

    std::thread producer;
    try {
        producer = std::thread([&] {
            for (std::size_t index = 0;; ++index) {
                {
                    std::unique_lock lock(mutex);
                    // With nothing emptied, indexes 0, 1 and 2 may be filled; index 3 waits until
                    // the first buffer is given back, then reuses slot 0.
                    changed.wait(lock, [&] { return consumerDone || index < emptied + bufferCount; });
                    if (consumerDone) return;
                }
                const std::size_t size = fill(index % bufferCount);
                {
                    std::lock_guard lock(mutex);
                    sizes[index % bufferCount] = size;
                    // The end is handed over like a buffer, with size 0, so the consumer wakes and
                    // leaves its loop after emptying everything before it.
                    ++filled;
                }
                changed.notify_all();
                if (size == 0) return;
            }
        });
    } catch (const std::system_error&) {
        // Nothing has been filled yet when the thread fails to start, so the stream begins here
        // with buffer 0 alone.
        for (;;) {
            const std::size_t n = fill(0);
            if (n == 0) return true;
            if (!empty(0, n)) {
                abort();
                return false;
            }
        }
    }

    bool ok = true;
    for (std::size_t index = 0;; ++index) {
        std::size_t size = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return index < filled; });
            size = sizes[index % bufferCount];
        }
        if (size == 0) break;
        if (!empty(index % bufferCount, size)) {
            ok = false;
            // Abort comes before the join below: a producer blocked inside `fill` can't see
            // `consumerDone`, and the join would wait for it.
            abort();
            break;
        }
        {
            std::lock_guard lock(mutex);
            ++emptied;
        }
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        consumerDone = true;
    }
    changed.notify_all();
    producer.join();
    return ok;
}

}  // namespace daverost::platform
