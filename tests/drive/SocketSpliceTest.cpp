// The plain relay's kernel copy between two loopback connections: exact counts, early ends,
// time-outs, and a destination that goes away while the source has nothing to send.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <string>
#include <thread>

#include "drive/SocketSplice.h"
#include "platform/Socket.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

// A connected loopback pair: `near` is written by the test, `far` read by the splice (or the
// other way round).
struct Connection {
    platform::UniqueFd near, far;
};

Connection connectPair() {
    platform::TcpListener listener;
    EXPECT_TRUE(listener.listen("127.0.0.1", 0, 1));
    Connection pair;
    pair.near = platform::connectTcp("127.0.0.1", listener.port(), 5s);
    pair.far = std::move(listener.accept().fd);
    return pair;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 11));
    return bytes;
}

std::string readToEnd(int fd) {
    std::string all;
    char piece[65'536];
    for (;;) {
        const ssize_t n = platform::receiveSome(fd, piece, sizeof piece);
        if (n <= 0) return all;
        all.append(piece, static_cast<std::size_t>(n));
    }
}

struct SpliceCase {
    const char* name;
    std::size_t sent;                    // bytes the source sends before closing
    std::optional<std::uint64_t> count;  // asked of move
    bool expected;
    std::size_t moved;  // bytes that reach the destination
};

void PrintTo(const SpliceCase& c, std::ostream* out) {
    *out << c.name;
}

class SocketSpliceMove : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(SocketSpliceMove, MovesEveryByteInOrderAndNoMore) {
    const SpliceCase& c = GetParam();
    SocketSplice splice;
    ASSERT_TRUE(splice.valid());
    Connection source = connectPair(), destination = connectPair();
    const std::string bytes = pattern(c.sent);
    std::thread sender([&] {
        platform::writeAll(source.near.get(), bytes);
        ::shutdown(source.near.get(), SHUT_WR);
    });
    auto received = std::async(std::launch::async, [&] { return readToEnd(destination.far.get()); });

    EXPECT_EQ(splice.move(source.far.get(), destination.near.get(), c.count), c.expected);
    ::shutdown(destination.near.get(), SHUT_WR);
    sender.join();
    const std::string moved = received.get();
    EXPECT_EQ(moved.size(), c.moved);
    EXPECT_TRUE(moved == bytes.substr(0, c.moved));
    // What follows the counted bytes stays for the next reader.
    EXPECT_EQ(readToEnd(source.far.get()).size(), c.sent - c.moved);
}

INSTANTIATE_TEST_SUITE_P(
    SocketSplice, SocketSpliceMove,
    ::testing::Values(
        SpliceCase{"toTheEnd", 9 * 1024 * 1024 + 7, std::nullopt, true, 9 * 1024 * 1024 + 7},
        SpliceCase{"nothingToTheEnd", 0, std::nullopt, true, 0},
        SpliceCase{"exactCount", 5 * 1024 * 1024 + 3, 5 * 1024 * 1024 + 3, true, 5 * 1024 * 1024 + 3},
        SpliceCase{"countShortOfTheStream", 4 * 1024 * 1024, 3 * 1024 * 1024 + 1, true, 3 * 1024 * 1024 + 1},
        SpliceCase{"streamEndsBeforeTheCount", 2 * 1024 * 1024, 3 * 1024 * 1024, false, 2 * 1024 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocketSplice, AQuietSourceTimesOut) {
    SocketSplice splice;
    Connection source = connectPair(), destination = connectPair();
    platform::setSocketTimeouts(source.far.get(), 200ms, 0ms);
    platform::writeAll(source.near.get(), std::string("partial"));
    EXPECT_FALSE(splice.move(source.far.get(), destination.near.get(), std::nullopt));
}

// The destination resets while the source is quiet (no time-out set): the move must not wait
// for the source's next bytes.
TEST(SocketSplice, AGoneDestinationEndsTheMoveWhileTheSourceIsQuiet) {
    SocketSplice splice;
    Connection source = connectPair(), destination = connectPair();
    const linger reset{1, 0};
    ::setsockopt(destination.far.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    destination.far.reset();
    auto moved = std::async(std::launch::async, [&] {
        return splice.move(source.far.get(), destination.near.get(), std::nullopt);
    });
    platform::writeAll(source.near.get(), pattern(1 << 20));
    ASSERT_EQ(moved.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(moved.get());
}

}  // namespace
}  // namespace daverost
