// What the bridge answers itself: the desktop's metadata requests and the side-file store. The
// target is a port nothing listens on, so a forwarded request ends without an answer.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <set>
#include <thread>

#include "DavPhone.h"
#include "drive/BridgeRules.h"
#include "drive/LocalhostBridge.h"
#include "link/ServiceError.h"
#include "platform/Socket.h"

namespace daverost {
namespace {

using testing::bodyOf;
using testing::httpExchange;
using testing::statusOf;

std::uint16_t closedPort() {
    platform::TcpListener listener;
    // Port 0 lets the kernel choose a free port. Once the listener is gone, a connection to that
    // number is refused at once instead of waiting for a time-out.
    listener.listen("127.0.0.1", 0, 1);
    return listener.port();  // closed again when the listener goes
}

class LocalAnswers : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so each starts with its own bridge and nothing
    // carried over in the side-file store.
    void SetUp() override { bridge.start("127.0.0.1", closedPort(), "tok", "/Pixel%207", "", ""); }
    // Content-Length is sent even for an empty body. extra must be whole header lines, each with
    // its CRLF, because it is pasted in before that header. No reply becomes an empty string,
    // which the tests expect to read as status 0.
    std::string send(const std::string& method, const std::string& path, const std::string& body = "",
                     const std::string& extra = "") {
        return httpExchange(bridge.localPort(), method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                                    extra + "Content-Length: " + std::to_string(body.size()) +
                                                    "\r\n\r\n" + body)
            .value_or("");
    }
    LocalhostBridge bridge{0, [] { return std::optional<SymmetricKey>(); }};
};

TEST_F(LocalAnswers, MetadataRequestsAreAnsweredWithoutThePhone) {
    struct Case {
        std::string method, path;
        int status;  // 0: forwarded (the closed target gives no answer)
    };
    // The answer depends on method and name together. Reads under the system names get 404, while
    // MKCOL there is forwarded. For "._" files and .DS_Store, LOCK, UNLOCK and DELETE succeed
    // although nothing has been stored, and MOVE is forwarded. The "/Pixel%207x" row shows that
    // the prefix must end at a folder boundary, not just match the first letters.
    const std::vector<Case> cases{
        {"GET", "/Pixel%207/.metadata_never_index", 200},
        {"HEAD", "/Pixel%207/.metadata_never_index", 200},
        {"PROPFIND", "/Pixel%207/.metadata_never_index", 0},
        {"PROPFIND", "/Pixel%207/.Spotlight-V100", 404},
        {"GET", "/Pixel%207/.fseventsd/x", 404},
        {"HEAD", "/Pixel%207/.Trashes/501/x", 404},
        {"GET", "/Pixel%207/.TemporaryItems", 404},
        {"GET", "/Pixel%207/.VolumeIcon.icns", 404},
        {"GET", "/Pixel%207/.apdisk", 404},
        {"PROPFIND", "/Pixel%207/.ql_disablethumbnails", 404},
        {"GET", "/Pixel%207/.ql_disablecache", 404},
        {"MKCOL", "/Pixel%207/.Spotlight-V100", 0},
        {"GET", "/Pixel%207x/.Spotlight-V100", 0},  // not under the prefix
        {"PROPFIND", "/Pixel%207/DCIM/._a.jpg", 404},
        {"GET", "/Pixel%207/DCIM/._never_stored", 404},
        {"LOCK", "/Pixel%207/._a", 200},
        {"UNLOCK", "/Pixel%207/._a", 204},
        {"DELETE", "/Pixel%207/.DS_Store", 204},
        {"MOVE", "/Pixel%207/._a", 0},
        {"GET", "/Pixel%207/DCIM/a.jpg", 0},
    };
    for (const auto& c : cases) {
        const std::string reply = send(c.method, c.path);
        EXPECT_EQ(statusOf(reply), c.status) << c.method << " " << c.path << ": " << reply;
    }
    // The client has to send this token back to unlock, so it must come in the header, inside
    // angle brackets.
    EXPECT_NE(send("LOCK", "/Pixel%207/._a").find("Lock-Token: <nlcbktknpdadaks:ycxdr-mv>\r\n"),
              std::string::npos);
}

TEST_F(LocalAnswers, SideFilesAreKeptAndServedBack) {
    const std::string body(4096, 'q');
    EXPECT_EQ(statusOf(send("PUT", "/Pixel%207/DCIM/._a.jpg", body)), 201);
    const std::string get = send("GET", "/Pixel%207/DCIM/._a.jpg");
    EXPECT_EQ(statusOf(get), 200);
    EXPECT_NE(get.find("Content-Length: 4096\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(get), body);
    // HEAD reports the stored length, 4096, but carries no body.
    const std::string head = send("HEAD", "/Pixel%207/DCIM/._a.jpg");
    EXPECT_NE(head.find("Content-Length: 4096\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(head), "");
    // A stored side file still answers 404 to PROPFIND; only GET and HEAD show it, until DELETE
    // removes it.
    EXPECT_EQ(statusOf(send("PROPFIND", "/Pixel%207/DCIM/._a.jpg")), 404);
    EXPECT_EQ(statusOf(send("DELETE", "/Pixel%207/DCIM/._a.jpg")), 204);
    EXPECT_EQ(statusOf(send("GET", "/Pixel%207/DCIM/._a.jpg")), 404);

    // PUT is stored even under the system folders, whose rule covers reads only.
    EXPECT_EQ(statusOf(send("PUT", "/Pixel%207/.Trashes/._x", "t")), 201);
    EXPECT_EQ(bodyOf(send("GET", "/Pixel%207/.Trashes/._x")), "");  // the read rule answers 404 first
}

TEST_F(LocalAnswers, ALargeSideFileKeepsOnlyWhatCameWithTheHead) {
    const std::string reply = send("PUT", "/Pixel%207/.DS_Store", "small", "X-Pad: 1\r\n");
    EXPECT_EQ(statusOf(reply), 201);
    // Content-Length 300,000 announced, only a few bytes sent with the head: 201 at once.
    const auto big =
        httpExchange(bridge.localPort(),
                     "PUT /Pixel%207/big/.DS_Store HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300000"
                     "\r\n\r\nfirst bytes",
                     5000);
    EXPECT_EQ(statusOf(big.value_or("")), 201);
    // The store holds the 11 bytes that came, not the announced 300,000, and serves them as the
    // whole file.
    EXPECT_EQ(bodyOf(send("GET", "/Pixel%207/big/.DS_Store")), "first bytes");
}

TEST_F(LocalAnswers, TheStoreIsEmptiedWhenItGrowsPastItsCap) {
    // Filling the store directly goes past the cap without emptying it. The next PUT request
    // clears the 257 entries and then keeps its own file, so the size ends at 1, not 0 or 258.
    for (int i = 0; i < 257; ++i) bridge.appleDoubleStore().put("/._" + std::to_string(i), {});
    EXPECT_EQ(bridge.appleDoubleStore().size(), 257u);
    EXPECT_EQ(statusOf(send("PUT", "/Pixel%207/._new", "n")), 201);
    EXPECT_EQ(bridge.appleDoubleStore().size(), 1u);
    EXPECT_EQ(bodyOf(send("GET", "/Pixel%207/._new")), "n");
}

// Clients encode the prefix their own way; it matches on what it means.
TEST(BridgePaths, ThePrefixMatchesWhateverEncodingTheClientChose) {
    struct Case {
        std::string prefix, path, stripped;
    };
    // The prefix is compared by decoded value, but the rest of the path is returned in the
    // client's own encoding: "%2b" matches "+" in the prefix, while "/a%2bb" stays as sent. A path
    // that does not match comes back whole, and the bare prefix becomes "/". In "50%2/x" the "%"
    // is again literal, so the name reads "50%2" and differs from "50%".
    const std::vector<Case> cases{
        {"/Pixel%207", "/Pixel%207/DCIM/a.jpg", "/DCIM/a.jpg"},
        {"/Pixel%207", "/Pixel%207", "/"},
        {"/Pixel%207", "/Pixel%207/", "/"},
        {"/Pixel%207", "/Pixel%207x/a", "/Pixel%207x/a"},
        {"/Pixel%207", "/other", "/other"},
        {"/Galaxy%20S23+", "/Galaxy%20S23%2b/a%2bb", "/a%2bb"},
        {"/Galaxy%20S23+", "/Galaxy%20S23%2B/", "/"},
        {"/Jan's%20Pixel", "/Jan%27s%20Pixel/x", "/x"},
        {"/Mi%2011%20(Pro)", "/Mi%2011%20%28Pro%29/x", "/x"},
        {"/Za%C5%BC%C3%B3%C5%82%C4%87", "/Za%c5%bc%c3%b3%c5%82%c4%87/x", "/x"},
        {"/Tel%2050%25", "/Tel%2050%25/x", "/x"},
        {"/Tel%2050%25", "/Tel%2050%/x", "/x"},  // a bare "%" stands for itself
        {"/Tel%2050%25", "/Tel%2050%2/x", "/Tel%2050%2/x"},
        {"/A%2FB", "/A/B/x", "/A/B/x"},  // an encoded "/" is not a folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::stripPrefix(c.path, c.prefix), c.stripped) << c.prefix << " " << c.path;
}

TEST(BridgePaths, DestinationAndIfHeaderPointAtThePhone) {
    bridge::TargetSnapshot target;
    target.host = "192.168.1.20";
    target.port = 49152;
    // The apostrophe is raw here and "%27" in the client's URLs below, so both rewrites have to
    // match the prefix by meaning.
    target.encodedMountPrefix = "/Jan's%20Pixel";
    // The bridge's host and port give way to the phone's and the prefix goes, while "%2b" in the
    // file name is left encoded.
    EXPECT_EQ(bridge::rewriteDestination("http://127.0.0.1:48152/Jan%27s%20Pixel/b%2bc.jpg", target),
              "http://192.168.1.20:49152/b%2bc.jpg");
    // Only the URL outside the parentheses names a resource and is rewritten; the lock token and
    // the entity tag inside must reach the phone unchanged.
    EXPECT_EQ(bridge::rewriteIfHeader("<http://127.0.0.1:48152/Jan%27s%20Pixel/a.txt> (<urn:uuid:1> [\"e\"])",
                                      target),
              "<http://192.168.1.20:49152/a.txt> (<urn:uuid:1> [\"e\"])");
    // With no URL in front of the list there is nothing to rewrite.
    EXPECT_EQ(bridge::rewriteIfHeader("(<opaquelocktoken:x>)", target), "(<opaquelocktoken:x>)");
}

TEST(BridgePaths, ListingHrefsGetThePrefixAsValidXml) {
    const std::string body = "<D:href>/a.txt</D:href>";
    // A raw "&" would make the listing invalid XML, so the prefix is escaped as it goes in.
    const Bytes rewritten = bridge::rewritePropfindBody(Bytes(body.begin(), body.end()), "/A&B");
    EXPECT_EQ(std::string(rewritten.begin(), rewritten.end()), "<D:href>/A&amp;B/a.txt</D:href>");
}

// A local process opening connections without end gets a bounded number relayed: each one past
// the cap closes the oldest still waiting, and the bridge serves again once they go. The bridge
// takes the connections from the kernel's queue at its own pace, so their closing is awaited
// rather than timed from the last connect.
TEST_F(LocalAnswers, AFloodOfConnectionsIsCapped) {
    constexpr std::size_t extra = 40;
    // Each descriptor stays open until the vector is cleared, so any close seen before that comes
    // from the bridge.
    std::vector<platform::UniqueFd> flood;
    for (std::size_t i = 0; i < LocalhostBridge::maxConnections + extra; ++i) {
        // connectTcp can succeed as soon as the kernel has queued the connection, before the
        // bridge has accepted it.
        flood.push_back(platform::connectTcp("127.0.0.1", bridge.localPort(), std::chrono::seconds(5)));
        ASSERT_TRUE(flood.back()) << i;
    }
    std::vector<bool> closed(flood.size(), false);
    std::size_t closedCount = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Stops once 40 closes have been seen. The time limit only keeps a failing run from hanging.
    while (closedCount < extra && std::chrono::steady_clock::now() < until) {
        // Rebuilt on each pass from the sockets still open, in the same order as flood.
        std::vector<pollfd> open;
        for (std::size_t i = 0; i < flood.size(); ++i)
            if (!closed[i]) open.push_back({flood[i].get(), POLLIN, 0});
        if (::poll(open.data(), open.size(), 100) <= 0) continue;
        for (std::size_t i = 0, at = 0; i < flood.size(); ++i) {
            // at counts only the entries in open, so closed[i] must be tested first: a socket
            // closed on an earlier pass has no entry and must not advance it. With socket 0
            // closed, socket 1 reads entry 0.
            if (closed[i] || open[at++].revents == 0) continue;
            char byte;
            // Zero from recv means the bridge closed its end. An error gives -1 and is not
            // counted, and MSG_DONTWAIT keeps the read from blocking.
            closed[i] = ::recv(flood[i].get(), &byte, 1, MSG_DONTWAIT) == 0;
            closedCount += closed[i];
        }
    }
    // The oldest made room; the newest hold every slot, and nothing past them runs.
    for (std::size_t i = 0; i < flood.size(); ++i) EXPECT_EQ(closed[i], i < extra) << i;
    // The client can see a close before the bridge has finished with that connection, so the count
    // is given time to fall to the cap.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bridge.activeConnections() > LocalhostBridge::maxConnections &&
           std::chrono::steady_clock::now() < settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(bridge.activeConnections(), LocalhostBridge::maxConnections);
    // Closes the client ends, which ends the bridge's wait for their request heads and frees the
    // slots.
    flood.clear();
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bridge.activeConnections() > 0 && std::chrono::steady_clock::now() < drained)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(bridge.activeConnections(), 0u);
    // This path is answered by the bridge itself, so a 200 shows that it serves again without
    // needing a phone.
    EXPECT_EQ(statusOf(send("GET", "/Pixel%207/.metadata_never_index")), 200);
}

// Linux lists one entry per live thread of the process here, named by its thread id.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Connections one after another are served by the same few threads, not one new thread each.
TEST_F(LocalAnswers, ConnectionsAreServedByAReusedPoolOfThreads) {
    std::set<std::string> seen = threadIds();
    // Threads that already run, the test's own among them, are not counted against the pool.
    const std::size_t before = seen.size();
    // Polls for up to 20 seconds and returns whether the count was reached, so callers can assert
    // on it.
    const auto waitForActive = [&](std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (bridge.activeConnections() != count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return bridge.activeConnections() == count;
    };
    for (int i = 0; i < 30; ++i) {
        const auto fd = platform::connectTcp("127.0.0.1", bridge.localPort(), std::chrono::seconds(5));
        ASSERT_TRUE(fd);
        platform::setSocketTimeouts(fd.get(), std::chrono::seconds(15), std::chrono::seconds(5));
        // Only the request line is sent. Without the empty line the head is unfinished, which
        // holds the connection in its thread while the ids are read.
        ASSERT_TRUE(
            platform::writeAll(fd.get(), std::string("GET /Pixel%207/.metadata_never_index HTTP/1.1\r\n")));
        ASSERT_TRUE(waitForActive(1)) << i;
        const auto during = threadIds();  // the serving thread is blocked in the head now
        seen.insert(during.begin(), during.end());
        ASSERT_TRUE(platform::writeAll(fd.get(), std::string("Host: 127.0.0.1\r\n\r\n")));
        std::string reply;
        char buffer[4096];
        // Reads until the bridge closes; the 15-second time-out set above ends the loop if it does
        // not.
        for (ssize_t n; (n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
        EXPECT_EQ(statusOf(reply), 200) << i;
        // The next connection must wait until this one is gone, or the two would overlap and could
        // rightly need another thread.
        ASSERT_TRUE(waitForActive(0)) << i;
    }
    // seen gathers ids over all rounds, so threads that have since ended still count. One new
    // thread per connection would give about 30.
    EXPECT_LT(seen.size() - before, 10u);
}

// A client trickling its request head, each byte well inside the read time-out, is cut off once
// the head's overall deadline has passed.
TEST_F(LocalAnswers, ATricklingHeadIsCutAtItsDeadline) {
    // Set before connecting, so that the new connection runs under the short deadline.
    bridge.setHeadDeadline(std::chrono::seconds(2));
    const auto fd = platform::connectTcp("127.0.0.1", bridge.localPort(), std::chrono::seconds(5));
    ASSERT_TRUE(fd);
    // The 300 ms time-out paces the loop: each byte sent is followed by a read that waits that
    // long. Two seconds let through about seven bytes, not even the whole request line.
    platform::setSocketTimeouts(fd.get(), std::chrono::milliseconds(300), std::chrono::seconds(5));
    const std::string head = "GET /Pixel%207/.metadata_never_index HTTP/1.1\r\nX-Slow: ";
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    for (std::size_t i = 0; !closed && std::chrono::steady_clock::now() - started < std::chrono::seconds(25);
         ++i) {
        // Past the prepared text, "a" goes on lengthening the X-Slow value, so the head would not
        // end by itself however long the loop ran.
        const char byte = i < head.size() ? head[i] : 'a';
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and kill the
        // test process.
        if (::send(fd.get(), &byte, 1, MSG_NOSIGNAL) != 1) closed = true;
        char reply;
        const ssize_t n = ::recv(fd.get(), &reply, 1, 0);
        // EAGAIN or EWOULDBLOCK only means the read timed out with the connection still open. End
        // of stream or another error, such as a reset, counts as closed.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
    }
    EXPECT_TRUE(closed) << "the connection outlived the head's deadline";
}

TEST(BridgeService, ATakenPortFailsWithCodeTwoAndLeavesTheBridgeStopped) {
    // Holds the port for the whole test, so the bridge's own attempt to listen on it must fail.
    platform::TcpListener holder;
    ASSERT_TRUE(holder.listen("127.0.0.1", 0, 1));
    LocalhostBridge bridge(holder.port(), [] { return std::optional<SymmetricKey>(); });
    try {
        bridge.start("127.0.0.1", 1, "t", "/P", "", "");
        // Reached only if start did not throw; FAIL records the failure and returns, so the catch
        // below is not involved.
        FAIL() << "started on a taken port";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.domain(), "DaverostBridge");
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.description(), "Port " + std::to_string(holder.port()) + " zajęty");
    }
    EXPECT_FALSE(bridge.isRunning());
    // The target is kept although start failed: the token can be read from a bridge that is not
    // running.
    EXPECT_EQ(bridge.snapshot().authToken, "t");
}

TEST(BridgeService, ASecondStartTowardsTheSameTargetOnlyRefreshesTokenAndPrefix) {
    LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
    bridge.start("127.0.0.1", 9, "first", "/A", "", "");
    const std::uint16_t port = bridge.localPort();
    bridge.start("127.0.0.1", 9, "second", "/B", "", "");
    // The bridge was built with port 0, so listening anew would normally bring another number; the
    // same one shows that the listener was kept.
    EXPECT_EQ(bridge.localPort(), port);
    EXPECT_EQ(bridge.snapshot().authToken, "second");
    EXPECT_EQ(bridge.stripPrefix("/B/x"), "/x");
    bridge.stop();
    // A second stop on a stopped bridge must do nothing.
    bridge.stop();
    EXPECT_FALSE(bridge.isRunning());
    // The target can be changed while the bridge is stopped, and the snapshot shows the new host
    // without a start.
    bridge.updateTarget("192.0.2.1", 10, "second");
    EXPECT_EQ(bridge.snapshot().host, "192.0.2.1");
}

}  // namespace
}  // namespace daverost
