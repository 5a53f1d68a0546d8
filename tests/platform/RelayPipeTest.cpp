// The hand-over between a producing thread and a consuming one through a few reused buffers.
#include "platform/RelayPipe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace daverost::platform {
namespace {

// Every piece arrives once and in order, and no buffer is filled while it still holds a piece
// (the plain relay's pipes rely on that: a refilled pipe would mix two pieces).
TEST(RelayPipe, BuffersAreRefilledOnlyOnceEmptiedAndPiecesKeepTheirOrder) {
    constexpr std::size_t pieces = 200;
    std::array<std::atomic<int>, RelayPipe::bufferCount> holding{};  // piece number + 1, 0 when empty
    std::size_t next = 0;
    std::vector<std::size_t> consumed;
    bool overwritten = false;
    const bool ok = RelayPipe::runBuffers(
        [&](std::size_t index) -> std::size_t {
            if (next == pieces) return 0;
            if (holding[index].load() != 0) overwritten = true;
            holding[index] = static_cast<int>(++next);
            return next;  // the size names the piece
        },
        [&](std::size_t index, std::size_t size) {
            if (size % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow send
            EXPECT_EQ(holding[index].load(), static_cast<int>(size));
            consumed.push_back(size);
            holding[index] = 0;
            return true;
        },
        [] { ADD_FAILURE() << "nothing failed"; });
    EXPECT_TRUE(ok);
    EXPECT_FALSE(overwritten);
    ASSERT_EQ(consumed.size(), pieces);
    for (std::size_t i = 0; i < pieces; ++i) EXPECT_EQ(consumed[i], i + 1);
}

TEST(RelayPipe, AFailedConsumerAbortsOnceAndStopsTheProducer) {
    std::atomic<int> produced{0}, aborts{0};
    std::atomic<bool> aborted{false};
    const bool ok = RelayPipe::run(
        4096,
        [&](std::uint8_t*, std::size_t capacity) -> std::size_t {
            // Would produce for ever, and blocks (like a read) until woken.
            if (++produced > 2)
                while (!aborted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return capacity;
        },
        [&](const std::uint8_t*, std::size_t) { return false; },
        [&] {
            ++aborts;
            aborted = true;
        });
    EXPECT_FALSE(ok);
    EXPECT_EQ(aborts.load(), 1);
    EXPECT_LE(produced.load(), static_cast<int>(RelayPipe::bufferCount) + 1);
}

}  // namespace
}  // namespace daverost::platform
