/*
 * Exercises the receiver server over real loopback sockets: reply bytes, the token check, the
 * tunnel, connection limits, and recovery from running out of descriptors. Requests go out in two
 * ways. Raw sockets are opened by connectPlain and read to the end by readAll, while phoneCall
 * runs the fake phone, through the tunnel unless its last argument is false. Most cases talk to
 * the server owned by the fixture's manager, and one builds a server of its own to replace its
 * accept step. Effects that arrive after a reply, such as pasteboard text and falling connection
 * counts, are awaited with pumpUntil.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/Base64.h"
#include "platform/Socket.h"
#include "support/ChildProcess.h"
#include "sync/ReceiverFixture.h"
#include "sync/ReceiverServer.h"

namespace daverost::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class ReceiverServerTest : public ReceiverFixture {
  protected:
    platform::UniqueFd connectPlain() {
        auto fd = platform::connectTcp("127.0.0.1", port(), 2s);
        EXPECT_TRUE(fd);
        // The time-outs bound each later read and write, so a receiver that neither answers nor
        // closes fails a test instead of hanging the whole run.
        platform::setSocketTimeouts(fd.get(), 10s, 10s);
        return fd;
    }
    // Everything the receiver sends until it closes.
    static std::string readAll(int fd) {
        std::string out;
        char buffer[4096];
        for (;;) {
            // recv gives 0 when the peer closes and -1 on a reset or time-out, and both end the
            // loop. An empty result therefore means only that no byte came, not how the connection
            // ended.
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
    std::int64_t countedConnections() { return manager->activeIncomingConnections(); }
    // Reading until the end works as a way to get one whole reply because the receiver answers
    // with Connection: close and then closes.
    std::string plainRequest(const std::string& request) {
        auto fd = connectPlain();
        platform::writeAll(fd.get(), request);
        return readAll(fd.get());
    }
    std::string clipboardRequest(const std::string& authorizationLine) {
        // The authorization line must bring its own line end, and an empty one leaves the header
        // out. Content-Length is the size of the fixed body: {"text":"a"} is 12 bytes. Change the
        // two together.
        return "POST /mirel-api/clipboard HTTP/1.1\r\n" + authorizationLine +
               "Content-Length: 12\r\n\r\n{\"text\":\"a\"}";
    }
};

TEST_F(ReceiverServerTest, ReplyFormat) {
    // Whole replies are compared, so header order, spacing and lengths are all pinned: "OK" is 2
    // bytes, "Unauthorized" 12, and "Not Found" 9 with its space.
    EXPECT_EQ(plainRequest(clipboardRequest(std::string("Authorization: Bearer ") + token + "\r\n")),
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
    EXPECT_EQ(plainRequest(clipboardRequest("")),
              "HTTP/1.1 401 Unauthorized\r\nContent-Length: 12\r\nConnection: close\r\n\r\nUnauthorized");
    // The token has to be right here, because an unknown path with a wrong one is answered 401 and
    // not 404.
    EXPECT_EQ(plainRequest(std::string("GET /x HTTP/1.1\r\nAuthorization: Bearer ") + token + "\r\n\r\n"),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot Found");
}

TEST_F(ReceiverServerTest, BearerCheck) {
    const std::string good = std::string("Bearer ") + token;
    // The header name matches in either case and blanks around the value are dropped, but the
    // value itself must match exactly: "bearer", a second space after "Bearer" or text after the
    // token is refused. When the header is repeated, the last one decides, which the two cases
    // with a wrong line beside a good one show in both orders.
    const struct {
        std::string lines;
        bool accepted;
    } cases[] = {
        {"Authorization: " + good + "\r\n", true},
        {"AUTHORIZATION:   " + good + "  \r\n", true},
        {"Authorization: bearer " + std::string(token) + "\r\n", false},
        {"Authorization: Bearer  " + std::string(token) + "\r\n", false},
        {"Authorization: " + good + "x\r\n", false},
        {"Authorization: " + good + " extra\r\n", false},
        {"Authorization: Bearer\r\n", false},
        {"Authorization: wrong\r\nAuthorization: " + good + "\r\n", true},
        {"Authorization: " + good + "\r\nAuthorization: wrong\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The first 12 characters hold just the version and status, as in "HTTP/1.1 200". An empty
        // reply gives an empty string here and fails the comparison without throwing.
        const std::string reply = plainRequest(clipboardRequest(c.lines));
        EXPECT_EQ(reply.substr(0, 12), c.accepted ? "HTTP/1.1 200" : "HTTP/1.1 401") << c.lines;
    }
}

TEST_F(ReceiverServerTest, NoTokenYetMeansEveryRequestIs401) {
    // An empty stored token must match nothing, not even a request whose own token is empty. Both
    // the plain path and the tunnel are tried.
    manager->updateToken("");
    EXPECT_EQ(plainRequest(clipboardRequest("Authorization: Bearer \r\n")).substr(0, 12), "HTTP/1.1 401");
    const json report = phoneCall({"--token", "", "--path", "/mirel-api/clipboard", "--body", "{}"});
    EXPECT_EQ(report["status"], 401);
}

// The 401 comes back while the announced body has not been sent at all.
TEST_F(ReceiverServerTest, UnauthorizedBeforeAnyBodyByte) {
    // The unknown path belongs in the list because the token is checked before the route: a caller
    // with a wrong token gets 401 there too.
    for (const bool tunnel : {true, false}) {
        for (const char* path : {"/mirel-api/upload?name=x.bin", "/mirel-api/clipboard", "/unknown"}) {
            // A million bytes are announced and none sent, so a receiver that read the body before
            // checking the token would have nothing to answer yet.
            const json report = phoneCall({"--token", "wrong", "--path", path, "--content-length", "1000000",
                                           "--body", "x", "--stop-after", "0", "--after-stop", "read"},
                                          tunnel);
            EXPECT_EQ(report["status"], 401) << path << (tunnel ? " tunnel" : " plain");
            EXPECT_EQ(report["body_sent"], 0);
        }
    }
    // The upload path was among those tried, so this shows that no file is created before the
    // token is accepted.
    EXPECT_TRUE(downloadedFiles().empty());
}

TEST_F(ReceiverServerTest, PlainHttpOnlyFromLoopbackAddress) {
    const json fromOther = phoneCall({"--source", "127.0.0.2", "--token", token, "--path",
                                      "/mirel-api/clipboard", "--body", R"({"text":"x"})"},
                                     false);
    // A null status means that the phone got no reply at all, despite its valid token.
    EXPECT_TRUE(fromOther["status"].is_null());
    const std::string curl =
        run({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}\n", "--max-time", "10",
             "--interface", "127.0.0.2", "-H", std::string("Authorization: Bearer ") + token, "--data-binary",
             R"({"text":"x"})", "http://127.0.0.1:" + std::to_string(port()) + "/mirel-api/clipboard"});
    // curl prints 000 as the status when no HTTP response arrived.
    EXPECT_EQ(curl, "000");
    // The tunnel is taken from any address.
    const json tunnel = phoneCall({"--source", "127.0.0.2", "--token", token, "--path",
                                   "/mirel-api/clipboard", "--body", R"({"text":"tunnel"})"});
    EXPECT_EQ(tunnel["status"], 200);
    // The 200 alone does not show that the text has been written, so the test pumps the main queue
    // until the pasteboard holds it.
    ASSERT_TRUE(pumpUntil([&] { return pasteboard->readText().has_value(); }));
    EXPECT_EQ(pasteboard->readText(), "tunnel");
}

TEST_F(ReceiverServerTest, TunnelFailuresGetNoReply) {
    // Another key: the first record does not open.
    const Bytes receiverKey = key;
    key = Bytes(32, 7);  // the phone's side only
    const json wrongKey = phoneCall({"--token", token, "--path", "/mirel-api/clipboard", "--body", "{}"});
    // The right key goes back before the later steps, so that the last call fails for want of a
    // stored key and not for a wrong one.
    key = receiverKey;
    EXPECT_TRUE(wrongKey["status"].is_null());
    // Plain bytes that begin with the magic are taken for the tunnel: the receiver answers with
    // its salt only, and the first record fails.
    const std::string asTunnel = plainRequest("VESK /mirel-api/clipboard HTTP/1.1\r\n\r\nmore");
    // These 12 bytes are the salt with nothing after it. An HTTP error in the reply would change
    // the size.
    EXPECT_EQ(asTunnel.size(), 12u);
    EXPECT_EQ(asTunnel.find("HTTP"), std::string::npos);
    // No key stored: the tunnel is refused.
    keyStored = false;
    const json noKey = phoneCall({"--token", token, "--path", "/mirel-api/clipboard", "--body", "{}"});
    EXPECT_TRUE(noKey["status"].is_null());
}

// Each paired phone keeps the key it was paired with: its tunnel is taken under any of them, and
// under no other.
TEST_F(ReceiverServerTest, APhonesTunnelIsTakenUnderAnyPairedKey) {
    const Bytes receiverKey = key;
    const Bytes first(32, 1), second(32, 2);
    // These are keys the receiver accepts besides the active one, whereas the loop below changes
    // only the key the phone uses.
    otherPairedKeys = {first, second};
    const struct {
        const char* what;
        Bytes phoneKey;
        json status;
    } cases[] = {
        {"the first paired phone's", first, 200},
        {"the second paired phone's", second, 200},
        {"the active key", receiverKey, 200},
        {"a key never paired", Bytes(32, 3), nullptr},
    };
    for (const auto& c : cases) {
        key = c.phoneKey;  // the phone's side only
        const json reply =
            phoneCall({"--token", token, "--path", "/mirel-api/clipboard", "--body", R"({"text":"t"})"});
        // A nullptr status in the table compares equal to the null that phoneCall reports when no
        // reply came, so refusal and success share one check.
        EXPECT_EQ(reply["status"], c.status) << c.what;
    }
    key = receiverKey;
}

TEST_F(ReceiverServerTest, MalformedHeadsAreClosedWithoutReply) {
    EXPECT_EQ(plainRequest("GARBAGE\r\n\r\n"), "");
    // The blank line that ends a head is missing, so the request never becomes complete enough to
    // be answered.
    EXPECT_EQ(plainRequest("POST /x HTTP/1.1\r\nHost: a\r\n"), "");
    auto fd = connectPlain();
    // One header line of 70,000 bytes with no end tests the size of the head, not its syntax.
    const std::string huge = "POST /x HTTP/1.1\r\nX: " + std::string(70000, 'a');
    platform::writeAll(fd.get(), huge);
    EXPECT_EQ(readAll(fd.get()), "");
}

TEST_F(ReceiverServerTest, ConnectionLimit) {
    // 32 uploads under way hold every slot: real work is never cut short to make room.
    std::vector<platform::UniqueFd> held;
    for (int i = 0; i < 32; ++i) {
        held.push_back(connectPlain());
        // Each upload announces 100,000 bytes but sends only the 5 of "first", so it stays under
        // way and keeps its slot until its socket is closed.
        platform::writeAll(held.back().get(), "POST /mirel-api/upload?name=held" + std::to_string(i) +
                                                  ".bin HTTP/1.1\r\nAuthorization: Bearer " + token +
                                                  "\r\nContent-Length: 100000\r\n\r\nfirst");
        // Its file is made once the head is in: it no longer counts against its address.
        ASSERT_TRUE(pumpUntil([&] { return downloadedFiles().size() == held.size(); }, 10s)) << i;
    }
    ASSERT_TRUE(pumpUntil([&] { return countedConnections() == 32; }, 10s));

    // The 33rd is closed at once, without a byte.
    auto extra = connectPlain();
    // The token is valid, so an empty reply can only come from the limit and not from the token
    // check.
    platform::writeAll(extra.get(), clipboardRequest(std::string("Authorization: Bearer ") + token + "\r\n"));
    EXPECT_EQ(readAll(extra.get()), "");

    // Once one of the 32 finishes, the next one is served.
    held.pop_back();
    // Popping the descriptor closes the socket, but the receiver notices that in its own time.
    // Without this wait the next request could still meet a full server.
    ASSERT_TRUE(pumpUntil([&] { return countedConnections() == 31; }, 10s));
    EXPECT_EQ(plainRequest(clipboardRequest("")).substr(0, 12), "HTTP/1.1 401");
    held.clear();
    EXPECT_TRUE(pumpUntil([&] { return countedConnections() == 0; }, 10s));
}

// Hosts on the network that open connections and trickle bytes (or stay idle) never keep the
// phone out: they get a few seconds each, a few slots per address, and give way when full.
TEST_F(ReceiverServerTest, TricklingConnectionsDoNotKeepThePhoneOut) {
    // Binding before connecting sets the source address the receiver sees. The local port stays 0,
    // so the kernel picks a free one.
    auto connectFrom = [&](const std::string& source) {
        platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << source;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port());
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
        platform::setSocketTimeouts(fd.get(), 60s, 5s);
        return fd;
    };
    std::vector<platform::UniqueFd> flood;
    for (int i = 0; i < 64; ++i) flood.push_back(connectFrom("127.0.0.2"));
    for (int i = 0; i < 32; ++i) flood.push_back(connectFrom("127.0.0." + std::to_string(3 + i % 8)));
    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        while (trickling) {
            // 0x56 is "V", the first letter of the tunnel's magic. MSG_NOSIGNAL keeps a socket the
            // receiver has already closed from killing the test with SIGPIPE, and MSG_DONTWAIT
            // keeps one full socket from holding up the others.
            for (const auto& fd : flood) ::send(fd.get(), "\x56", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(500ms);
        }
    });

    const std::string request = clipboardRequest(std::string("Authorization: Bearer ") + token + "\r\n");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(plainRequest(request).substr(0, 12), "HTTP/1.1 200") << i;
    EXPECT_EQ(phoneCall({"--token", token, "--path", "/mirel-api/clipboard", "--body",
                         R"({"text":"t"})"})["status"],
              200);
    // The count is read while connections come and go, so one above the limit is tolerated.
    EXPECT_LE(countedConnections(), sync::ReceiverServer::maxConnections + 1);

    // None of them outlives the handshake deadline, although each keeps sending.
    for (const auto& fd : flood) EXPECT_EQ(readAll(fd.get()), "");
    trickling = false;
    // The thread uses flood and trickling by reference, so it must be joined before they go out of
    // scope. Keep to EXPECT between its start and this line: an ASSERT would return early and
    // destroy a joinable thread, which ends the process.
    trickler.join();
    EXPECT_TRUE(pumpUntil([&] { return countedConnections() == 0; }, 20s));
}

TEST_F(ReceiverServerTest, KeepsAnsweringAfterABurst) {
    const std::string request = clipboardRequest(std::string("Authorization: Bearer ") + token + "\r\n");
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < 300; ++i) {
        replies.push_back(std::async(std::launch::async, [&] {
            auto fd = platform::connectTcp("127.0.0.1", port(), 5s);
            // A connection that is turned away during the burst is allowed and counts as an empty
            // reply.
            if (!fd) return std::string();
            platform::setSocketTimeouts(fd.get(), 10s, 10s);
            platform::writeAll(fd.get(), request);
            return readAll(fd.get());
        }));
    }
    int answered = 0;
    for (auto& reply : replies) {
        const std::string text = reply.get();
        if (!text.empty()) {
            // With 300 clients at once some may be dropped, but whoever gets an answer must get
            // the right one. The checks after the loop show that the burst left no slot taken.
            EXPECT_EQ(text.substr(0, 12), "HTTP/1.1 200");
            ++answered;
        }
    }
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(pumpUntil([&] { return countedConnections() == 0; }, 10s));
    EXPECT_EQ(plainRequest(request).substr(0, 12), "HTTP/1.1 200");
    const json report =
        phoneCall({"--token", token, "--path", "/mirel-api/clipboard", "--body", R"({"text":"z"})"});
    EXPECT_EQ(report["status"], 200);
}

// With no descriptor left, accept fails (EMFILE); the loop backs off and takes the waiting
// connection once descriptors are free again.
TEST_F(ReceiverServerTest, AcceptSurvivesRunningOutOfDescriptors) {
    rlimit original{};
    ::getrlimit(RLIMIT_NOFILE, &original);
    // The client's socket is made before the limit drops, since afterwards the test could not
    // create one either.
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    // Lowest free descriptor: the limit is set just there, so no new one can be made.
    const int probe = ::dup(0);
    ::close(probe);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rlimit tight = original;
    // The limit is one more than the highest descriptor allowed. If 0 to 11 are open, probe is 12,
    // and a limit of 12 leaves no number free for accept to hand out.
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The kernel completes the handshake for a listening socket by itself, so connect succeeds
    // while the connection still waits to be accepted.
    const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::this_thread::sleep_for(400ms);  // accept fails several times meanwhile
    ::setrlimit(RLIMIT_NOFILE, &original);
    // The check comes after the limit is restored, so a failure here does not leave the rest of
    // the process short of descriptors.
    ASSERT_EQ(connected, 0);
    platform::UniqueFd owned(client);
    platform::setSocketTimeouts(client, 10s, 10s);
    platform::writeAll(client, clipboardRequest(std::string("Authorization: Bearer ") + token + "\r\n"));
    EXPECT_EQ(readAll(client).substr(0, 12), "HTTP/1.1 200");
}

// Out of descriptors, accept fails at once for as long as that lasts: the loop tries again about
// every 100 ms rather than spinning, and serves again once descriptors are back.
TEST_F(ReceiverServerTest, OutOfDescriptorsTheAcceptLoopBacksOff) {
    sync::ReceiverServer server(*manager);
    std::atomic<bool> exhausted{true};
    std::atomic<int> failedAccepts{0};
    // The hook stands in for accept and must be set before start. It reports EMFILE while
    // exhausted is true and passes on to the real listener afterwards.
    server.acceptNext = [&](platform::TcpListener& listener) {
        if (!exhausted) return listener.accept();
        ++failedAccepts;
        platform::TcpListener::Accepted failure;
        failure.error = EMFILE;
        return failure;
    };
    ASSERT_TRUE(server.start(0));
    std::this_thread::sleep_for(1s);
    exhausted = false;
    const int tries = failedAccepts.load();
    // At one try about every 100 ms, a second gives around 10. The bounds of 2 and 15 leave room
    // for a slow machine, while a spinning loop would go far beyond them.
    EXPECT_GE(tries, 2) << "gave up accepting";
    EXPECT_LE(tries, 15) << "retried without backing off";

    auto fd = platform::connectTcp("127.0.0.1", server.port(), 2s);
    ASSERT_TRUE(fd);
    platform::setSocketTimeouts(fd.get(), 10s, 10s);
    platform::writeAll(fd.get(), clipboardRequest(std::string("Authorization: Bearer ") + token + "\r\n"));
    EXPECT_EQ(readAll(fd.get()).substr(0, 12), "HTTP/1.1 200");
}

TEST_F(ReceiverServerTest, StopAndStartAgain) {
    const auto first = port();
    manager->stop();
    EXPECT_FALSE(manager->isRunning());
    // The old port was noted before the stop, so this can show that the listener is really gone
    // and not merely marked as stopped.
    EXPECT_FALSE(platform::connectTcp("127.0.0.1", first, 1s));
    manager->startReceiverServer();
    ASSERT_TRUE(manager->isRunning());
    // A 401 is enough to prove that the restarted server accepts, parses and answers. plainRequest
    // asks for the port anew, so the number may have changed.
    EXPECT_EQ(plainRequest(clipboardRequest("")).substr(0, 12), "HTTP/1.1 401");
}

}  // namespace
}  // namespace daverost::testing
