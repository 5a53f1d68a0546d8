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
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;  // 0: the end
    };
    std::array<Slot, bufferCount> slots;
    for (auto& slot : slots) slot.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0, emptied = 0;  // slots handed over / given back, counted from the start
    bool consumerDone = false;

    std::thread producer;
    try {
        producer = std::thread([&] {
            for (std::size_t index = 0;; ++index) {
                Slot& slot = slots[index % bufferCount];
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return consumerDone || index < emptied + bufferCount; });
                    if (consumerDone) return;
                }
                slot.size = produce(slot.bytes.get(), bufferSize);
                {
                    std::lock_guard lock(mutex);
                    ++filled;
                }
                changed.notify_all();
                if (slot.size == 0) return;
            }
        });
    } catch (const std::system_error&) {
        for (;;) {
            const std::size_t n = produce(slots[0].bytes.get(), bufferSize);
            if (n == 0) return true;
            if (!consume(slots[0].bytes.get(), n)) {
                abort();
                return false;
            }
        }
    }

    bool ok = true;
    for (std::size_t index = 0;; ++index) {
        Slot& slot = slots[index % bufferCount];
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return index < filled; });
        }
        if (slot.size == 0) break;
        if (!consume(slot.bytes.get(), slot.size)) {
            ok = false;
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
