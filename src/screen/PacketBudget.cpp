/*
 * Keeps one count of bytes and packets that are out: take() blocks until there is room, and
 * destroying the returned share gives its part back and wakes the waiters.
 */
#include "screen/PacketBudget.h"

namespace daverost {

std::shared_ptr<PacketBudget> PacketBudget::create(std::size_t maxBytes, std::size_t maxPackets) {
    return std::shared_ptr<PacketBudget>(new PacketBudget(maxBytes, maxPackets));
}

PacketBudget::PacketBudget(std::size_t maxBytes, std::size_t maxPackets)
    : maxBytes_(maxBytes), maxPackets_(maxPackets) {}

PacketBudget::Share PacketBudget::take(std::size_t bytes) {
    {
        std::unique_lock guard(lock_);
        // With a limit of 100 bytes and 80 out, a packet of 30 waits; a packet of 150 passes once
        // nothing is out, as otherwise it would wait forever.
        freed_.wait(guard, [&] {
            return stopped_ || packetsOut_ == 0 ||
                   (packetsOut_ < maxPackets_ && bytesOut_ + bytes <= maxBytes_);
        });
        if (stopped_) return nullptr;
        bytesOut_ += bytes;
        ++packetsOut_;
    }
    // The share keeps the budget alive, so it may outlive the receiver that took it.
    struct Held {
        std::shared_ptr<PacketBudget> budget;
        std::size_t bytes;
        ~Held() { budget->giveBack(bytes); }
    };
    // The pointer still deletes a Held after its type is erased, so giveBack() runs.
    return std::shared_ptr<const Held>(new Held{shared_from_this(), bytes});
}

void PacketBudget::giveBack(std::size_t bytes) {
    {
        std::lock_guard guard(lock_);
        bytesOut_ -= bytes;
        --packetsOut_;
    }
    freed_.notify_all();
}

void PacketBudget::stop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
    }
    freed_.notify_all();
}

}  // namespace daverost
