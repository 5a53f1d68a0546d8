/*
 * Seals outgoing bytes into a ring of buffers on the writer's thread and sends them from a second
 * one. queue() fills the open batch at ring_[sealed_ % ringSize]; closing it raises sealed_, and
 * sendLoop() passes closed batches to send_, then raises sentCount_, which frees their buffers.
 * Both counters only grow, and their difference, at most ringSize, is the backlog. The mutex
 * guards the counters and flags but is released while seal_ and send_ run.
 */
#include "link/TunnelSealer.h"

#include <algorithm>
#include <utility>

namespace daverost {

TunnelSealer::TunnelSealer(std::size_t recordBytes, std::size_t sealedRecordBytes, std::size_t bufferSize,
                           Seal seal, Send send)
    : recordBytes_(recordBytes),
      sealedRecordBytes_(sealedRecordBytes),
      bufferSize_(bufferSize),
      seal_(std::move(seal)),
      send_(std::move(send)) {
    for (auto& batch : ring_) batch.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    thread_ = std::thread([this] { sendLoop(); });
}

TunnelSealer::~TunnelSealer() {
    flush();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    toSend_.notify_one();
    thread_.join();
}

void TunnelSealer::closeOpenBatch() {
    ring_[sealed_ % ringSize].size = openSize_;
    openSize_ = 0;
    ++sealed_;
    if (senderWaiting_) toSend_.notify_one();
}

void TunnelSealer::sendLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (sentCount_ == sealed_) {
            // Idle: a part-filled batch the writer is not sealing into goes now.
            if (openSize_ > 0 && !writerSealing_) {
                closeOpenBatch();
                continue;
            }
            if (stopping_) return;
            senderWaiting_ = true;
            // Needs no predicate, as the loop checks every condition again after a spurious
            // wake-up.
            toSend_.wait(lock);
            senderWaiting_ = false;
            continue;
        }
        // Every batch sealed by now leaves in one system call.
        const std::uint64_t first = sentCount_;
        const std::size_t count = static_cast<std::size_t>(sealed_ - first);
        const bool skip = failed_;
        // The writer can't reuse these buffers while the lock is off: they count as backlog until
        // sentCount_ rises below.
        lock.unlock();
        std::array<std::pair<const std::uint8_t*, std::size_t>, ringSize> parts{};
        for (std::size_t i = 0; i < count; ++i) {
            const Batch& batch = ring_[(first + i) % ringSize];
            parts[i] = {batch.bytes.get(), batch.size};
        }
        const bool ok = skip || send_(parts, count);
        lock.lock();
        if (!ok) failed_ = true;  // later batches are dropped, not sent
        // Dropped batches count too, or a writer waiting in queue() or flush() would never wake.
        sentCount_ += count;
        if (writerWaiting_) sent_.notify_one();
    }
}

bool TunnelSealer::queue(const std::uint8_t* in, std::size_t size, std::uint64_t seq, bool more) {
    for (std::size_t offset = 0; offset < size;) {
        std::uint8_t* out;
        std::size_t n;
        {
            std::unique_lock lock(mutex_);
            if (failed_) return false;
            if (bufferSize_ - openSize_ < sealedRecordBytes_) closeOpenBatch();  // full
            // With sealed_ at 6 and sentCount_ at 2, slot 6 % 4 = 2 still holds unsent batch 2, so
            // the writer must wait.
            if (sealed_ - sentCount_ == ringSize) {
                writerWaiting_ = true;
                sent_.wait(lock, [this] { return sealed_ - sentCount_ < ringSize; });
                writerWaiting_ = false;
                if (failed_) return false;
            }
            // Whole records from the write's start, so they are those a write alone would make.
            n = std::min(size - offset, (bufferSize_ - openSize_) / sealedRecordBytes_ * recordBytes_);
            out = ring_[sealed_ % ringSize].bytes.get() + openSize_;
            // Set before the lock goes, so that an idle sender doesn't close the batch and move
            // sealed_ on while seal_ writes into it.
            writerSealing_ = true;
        }
        // Passes before the last take whole records, so the division is exact: with recordBytes_
        // 1000, a pass at offset 3000 starts at seq + 3.
        const auto sealed = seal_(in + offset, n, seq + offset / recordBytes_, out);
        std::lock_guard lock(mutex_);
        writerSealing_ = false;
        if (!sealed) {
            failed_ = true;
            return false;
        }
        // Counted only after sealing succeeded, so output of a failed seal_ is never sent.
        openSize_ += *sealed;
        offset += n;
        // A full buffer goes; a waiting sender takes what there is unless more follows at once;
        // a busy one finds it when it is done.
        const bool full = bufferSize_ - openSize_ < sealedRecordBytes_;
        if (full || (senderWaiting_ && !(more && offset == size))) closeOpenBatch();
    }
    return true;
}

bool TunnelSealer::flush() {
    std::unique_lock lock(mutex_);
    if (openSize_ > 0) closeOpenBatch();
    if (sentCount_ != sealed_) {
        writerWaiting_ = true;
        sent_.wait(lock, [this] { return sentCount_ == sealed_; });
        writerWaiting_ = false;
    }
    return !failed_;
}

}  // namespace daverost
