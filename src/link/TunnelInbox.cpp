#include "link/TunnelInbox.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace daverost {

namespace {

constexpr std::size_t slotRecords = 8;

}  // namespace

TunnelInbox::TunnelInbox(int fd, std::uint32_t minLength, std::uint32_t maxLength)
    : fd_(fd),
      minLength_(minLength),
      maxLength_(maxLength),
      slotSize_(slotRecords * (4 + std::size_t{maxLength}) + 4),
      thread_([this] { run(); }) {}

TunnelInbox::~TunnelInbox() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    wake_.raise();
    thread_.join();
}

const std::uint8_t* TunnelInbox::next(bool wait) {
    std::unique_lock lock(mutex_);
    if (ready_ == 0 && !ended_ && wait) {
        const auto timeout = platform::receiveTimeout(fd_);
        const auto ready = [this] { return ready_ > 0 || ended_; };
        if (timeout.count() == 0) {
            published_.wait(lock, ready);
        } else {
            published_.wait_for(lock, timeout, ready);
        }
    }
    if (ready_ == 0) return nullptr;
    const Slot& slot = slots_[head_];
    return slot.bytes.get() + slot.readAt;
}

const std::uint8_t* TunnelInbox::after(const std::uint8_t* record) const {
    const Slot& slot = slots_[head_];  // published: only the consumer touches it now
    const std::size_t at = static_cast<std::size_t>(record - slot.bytes.get()) + 4 + length(record);
    return at < slot.wholeEnd ? slot.bytes.get() + at : nullptr;
}

void TunnelInbox::consume() {
    Slot& slot = slots_[head_];  // published: only the consumer touches it now
    slot.readAt += 4 + length(slot.bytes.get() + slot.readAt);
    if (slot.readAt < slot.wholeEnd) return;
    {
        std::lock_guard lock(mutex_);
        head_ = (head_ + 1) % slotCount;
        --ready_;
    }
    released_.notify_one();
}

void TunnelInbox::finish() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    published_.notify_one();
}

bool TunnelInbox::publish() {
    const std::size_t filled = fill_;
    {
        std::unique_lock lock(mutex_);
        slots_[filled].wholeEnd = checked_;
        slots_[filled].readAt = 0;
        ++ready_;
        published_.notify_one();
        // The next slot is free once fewer than all are published.
        released_.wait(lock, [this] { return stopping_ || ready_ < slotCount; });
        if (stopping_) return false;
    }
    fill_ = (filled + 1) % slotCount;
    Slot& next = slots_[fill_];
    if (!next.bytes) next.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(slotSize_);
    // The record in progress starts the next slot; the consumer never reads past `wholeEnd`.
    std::memcpy(next.bytes.get(), slots_[filled].bytes.get() + checked_, end_ - checked_);
    end_ -= checked_;
    checked_ = 0;
    return true;
}

void TunnelInbox::run() {
    slots_[0].bytes = std::make_unique_for_overwrite<std::uint8_t[]>(slotSize_);
    for (;;) {
        std::uint8_t* bytes = slots_[fill_].bytes.get();
        if (end_ == slotSize_) {  // full: it holds whole records, as it is larger than 8 of them
            if (!publish()) return;
            continue;
        }
        // One receive for as many records as have arrived, so the socket is drained in large
        // pieces. Peeking first lets it stop right behind a refused length prefix, whose body
        // must stay in the socket.
        const ssize_t peeked = ::recv(fd_, bytes + end_, slotSize_ - end_, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && errno == EINTR) continue;
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (checked_ > 0) {  // quiet for now: what is whole goes to the consumer
                if (!publish()) return;
                continue;
            }
            const auto waited = platform::waitReadable(fd_, wake_);
            if (waited == platform::WaitResult::stopped) return;
            if (waited == platform::WaitResult::failed) break;
            continue;
        }
        if (peeked <= 0) break;  // end of stream or an error

        // How much may be taken: all, or up to and including a refused prefix.
        const std::size_t arrived = static_cast<std::size_t>(peeked);
        std::size_t take = arrived;
        bool stop = false;
        for (std::size_t at = checked_; at + 4 <= end_ + arrived;) {
            const std::uint32_t size = length(bytes + at);
            if (refused(size)) {
                take = at + 4 - end_;
                stop = true;
                break;
            }
            at += 4 + size;
        }
        // The bytes are in the socket already; TCP drops them without copying them again.
        for (std::size_t taken = 0; taken < take;) {
            const ssize_t n = ::recv(fd_, bytes + end_ + taken, take - taken, MSG_TRUNC);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                stop = true;
                break;
            }
            taken += static_cast<std::size_t>(n);
        }
        end_ += take;
        while (end_ - checked_ >= 4) {
            const std::uint32_t size = length(bytes + checked_);
            if (refused(size) || end_ - checked_ < 4 + size) break;
            checked_ += 4 + size;
        }
        if (stop) break;
    }
    // Whatever is whole still goes out, then the end.
    if (checked_ > 0 && !publish()) return;
    finish();
}

}  // namespace daverost
