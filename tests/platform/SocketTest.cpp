/*
 * Exercises the TCP listener and the blocking read and write helpers on real loopback connections,
 * a socket pair and a pipe. Listeners ask for port 0, so the kernel picks a free one and the
 * client learns it from port(). Client and server can mostly share one thread, because a connect
 * completes once the connection is in the listener's backlog, before accept is called. Much of the
 * checking is about how calls end: by stop, end of stream, timeout or a refused connection.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/Socket.h"

namespace daverost::platform {
namespace {

TEST(SocketTest, StopWakesBlockedAccept) {
    TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 8));
    auto accepted = std::async(std::launch::async, [&] { return listener.accept(); });
    // Gives the other thread time to block in accept, so that stop has something to wake. Should
    // it start later than that, the same result is expected.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.stop();
    ASSERT_EQ(accepted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto result = accepted.get();
    EXPECT_FALSE(result.fd.valid());
    // No descriptor together with error 0 is how a stop is told from an accept that failed.
    EXPECT_EQ(result.error, 0);
}

TEST(SocketTest, ConnectAcceptAndExactIo) {
    TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 8));
    auto client = connectTcp("127.0.0.1", listener.port(), std::chrono::seconds(2));
    ASSERT_TRUE(client);
    auto server = listener.accept();
    ASSERT_TRUE(server.fd);
    EXPECT_TRUE(isLoopback(server.peer));
    EXPECT_EQ(numericHost(server.peer), "127.0.0.1");

    Bytes big(1 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    // A mebibyte may not fit in the socket buffers, so it is written from a second thread; written
    // here, it could block before the reading starts.
    auto writer = std::async(std::launch::async, [&] { return writeAll(client.get(), big); });
    Bytes got(big.size());
    EXPECT_TRUE(readExactly(server.fd.get(), got.data(), got.size()));
    EXPECT_TRUE(writer.get());
    EXPECT_EQ(got, big);

    client.reset();
    char byte;
    EXPECT_FALSE(readExactly(server.fd.get(), &byte, 1));  // end of stream
}

TEST(SocketTest, ReceiveSomeGivesWhatArrivedThenTheEnd) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    UniqueFd a(pair[0]), b(pair[1]);
    ASSERT_TRUE(writeAll(a.get(), std::string("abc")));
    char buffer[16];
    // Asks for 16 bytes and gets the 3 that are there, without waiting for more as readExactly
    // would.
    ASSERT_EQ(receiveSome(b.get(), buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    a.reset();
    EXPECT_EQ(receiveSome(b.get(), buffer, sizeof buffer), 0);
}

TEST(SocketTest, WriteAllWritesPipesAndFilesToo) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    // Small enough for the pipe's buffer, so one thread can write it all before reading.
    const std::string text(1000, 'p');
    EXPECT_TRUE(writeAll(writeEnd.get(), text));
    writeEnd.reset();
    std::string got(text.size(), '\0');
    EXPECT_TRUE(readExactly(readEnd.get(), got.data(), got.size()));
    EXPECT_EQ(got, text);
}

TEST(SocketTest, WriteToClosedPeerFailsWithoutSignal) {
    TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 8));
    auto client = connectTcp("127.0.0.1", listener.port(), std::chrono::seconds(2));
    listener.accept().fd.reset();
    Bytes chunk(65536, 1);
    bool ok = true;
    // The first writes can succeed, as they only fill kernel buffers until the peer's reset
    // arrives. Up to 100 chunks of 64 KiB are tried until one fails; a SIGPIPE would end the whole
    // test program.
    for (int i = 0; i < 100 && ok; ++i) ok = writeAll(client.get(), chunk);
    EXPECT_FALSE(ok);
}

TEST(SocketTest, ConnectFailures) {
    int error = 0;
    EXPECT_FALSE(connectTcp("not-an-address", 1, std::chrono::seconds(1), &error));
    EXPECT_EQ(error, EINVAL);
    TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 1));
    const auto port = listener.port();
    // Assigning an empty listener closes the old one, which leaves a port that nobody listens on.
    listener = TcpListener();
    EXPECT_FALSE(connectTcp("127.0.0.1", port, std::chrono::seconds(1), &error));
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST(SocketTest, ReceiveTimeoutEndsRead) {
    TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 8));
    auto client = connectTcp("127.0.0.1", listener.port(), std::chrono::seconds(2));
    // Held open and silent: if it were closed, the read would end by end of stream and not by the
    // timeout.
    auto server = listener.accept();
    setSocketTimeouts(client.get(), std::chrono::milliseconds(100), std::chrono::milliseconds(0));
    char byte;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(readExactly(client.get(), &byte, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SocketTest, GracefulCloseKeepsWrittenReply) {
    TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 8));
    auto client = connectTcp("127.0.0.1", listener.port(), std::chrono::seconds(2));
    auto server = listener.accept();
    // The client sent bytes the server never reads; a plain close would reset the reply away.
    ASSERT_TRUE(writeAll(client.get(), std::string(1000, 'x')));
    ASSERT_TRUE(writeAll(server.fd.get(), std::string("reply")));
    // Lets the client's 1000 bytes arrive first, since unread data at the time of closing is what
    // makes TCP send a reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    closeGracefully(std::move(server.fd), std::chrono::milliseconds(50));
    char reply[5];
    EXPECT_TRUE(readExactly(client.get(), reply, 5));
    EXPECT_EQ(std::string(reply, 5), "reply");
}

}  // namespace
}  // namespace daverost::platform
