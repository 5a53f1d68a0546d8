#include "link/TunnelSealer.h"

#include <algorithm>
#include <utility>

namespace daverost {

TunnelSealer::TunnelSealer(std::size_t batchBytes, std::size_t recordBytes, std::size_t bufferSize, Seal seal,
                           Send send)
    : batchBytes_(batchBytes), recordBytes_(recordBytes), seal_(std::move(seal)), send_(std::move(send)) {
    for (auto& batch : ring_) batch.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    try {
        for (std::size_t w = 0; w < workerCount; ++w) threads_.emplace_back([this, w] { work(w); });
        threads_.emplace_back([this] { sendLoop(); });
    } catch (...) {
        stop();
        throw;
    }
}

TunnelSealer::~TunnelSealer() {
    flush();
    stop();
}

void TunnelSealer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    toSeal_.notify_all();
    toSend_.notify_all();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
}

void TunnelSealer::work(std::size_t worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        toSeal_.wait(lock, [this] { return stopping_ || (next_ < jobEnd_ && next_ < sent_ + ringSize); });
        if (stopping_) return;
        const std::size_t index = next_++;
        ++sealing_;
        Batch& batch = ring_[index % ringSize];
        const std::size_t offset = (index - jobFirst_) * batchBytes_;
        const std::uint8_t* in = jobIn_ + offset;
        const std::size_t size = std::min(jobSize_ - offset, batchBytes_);
        const std::uint64_t seq = jobSeq_ + offset / recordBytes_;
        lock.unlock();
        const auto sealed = seal_(worker, in, size, seq, batch.bytes.get());
        lock.lock();
        batch.sealed = sealed;
        batch.ready = true;
        --sealing_;
        toSend_.notify_one();
        done_.notify_all();
    }
}

void TunnelSealer::sendLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Batch& batch = ring_[sent_ % ringSize];
        toSend_.wait(lock, [&] { return stopping_ || batch.ready; });
        if (!batch.ready) return;  // stopping, and nothing more is sealed
        const auto sealed = batch.sealed;
        const bool skip = failed_;
        lock.unlock();
        const bool ok = skip || (sealed && send_(batch.bytes.get(), *sealed));
        lock.lock();
        if (!ok) failed_ = true;  // later batches are dropped, not sent
        batch.ready = false;
        ++sent_;
        toSeal_.notify_one();
        done_.notify_all();
    }
}

bool TunnelSealer::queue(const std::uint8_t* in, std::size_t size, std::uint64_t seq) {
    std::unique_lock lock(mutex_);
    if (failed_) return false;
    jobIn_ = in;
    jobSize_ = size;
    jobSeq_ = seq;
    jobFirst_ = next_;
    jobEnd_ = next_ + (size + batchBytes_ - 1) / batchBytes_;
    toSeal_.notify_all();
    // `in` is needed until the last batch of this write is sealed.
    done_.wait(lock, [this] { return next_ == jobEnd_ && sealing_ == 0; });
    return !failed_;
}

bool TunnelSealer::flush() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return sent_ == next_; });
    return !failed_;
}

}  // namespace daverost
