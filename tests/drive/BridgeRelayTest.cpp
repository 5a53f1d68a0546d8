// The bridge against the fake phone, which relays WebDAV to lighttpd over a temporary folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <thread>

#include "CannedPhone.h"
#include "DavPhone.h"
#include "drive/LocalhostBridge.h"
#include "platform/Subprocess.h"

namespace daverost {
namespace {

using testing::bodyOf;
using testing::DavPhone;
using testing::exchangeWithin;
using testing::httpExchange;
using testing::readFile;
using testing::statusOf;
using testing::writeFile;

// Each test gets a fresh phone and a fresh bridge. A request goes in through send(), passes the
// bridge and arrives at the phone, and tests then check up to three places: the reply, the files
// under phone.root(), and the phone's own log read by phoneRequests(). The log is what proves that
// a refused request stopped at the bridge, since a reply alone can't show that.
class BridgeRelay : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port, so tests must ask localPort() for it. The key is
    // handed over as a callback that reads it from the phone. The prefix is passed
    // percent-encoded, as it appears in request targets.
    void SetUp() override {
        bridge =
            std::make_unique<LocalhostBridge>(0, [this] { return std::optional<SymmetricKey>(phone.key()); });
        bridge->start("127.0.0.1", phone.port(), phone.token(), "/Pixel%207", "", "");
    }

    // The extra text is pasted in as it stands, so it must be whole header lines, each with its
    // own CRLF, such as "Depth: 1\r\n". Content-Length is written even for an empty body, so tests
    // that need chunked bodies or odd Host lines build their text by hand.
    std::string request(const std::string& method, const std::string& path, const std::string& extra = "",
                        const std::string& body = "") {
        return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge->localPort()) +
               "\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // A failed exchange becomes empty text, so the test fails on its expectations instead of on an
    // empty optional.
    std::string send(const std::string& text) { return httpExchange(bridge->localPort(), text).value_or(""); }

    // Log lines are JSON objects, and those without an event, or with another one, are dropped.
    // Log order is kept: index 0 is the oldest request and back() the newest. The log grows for
    // the whole test, so loops compare against a count taken beforehand.
    std::vector<nlohmann::json> phoneRequests() {
        std::vector<nlohmann::json> requests;
        for (const auto& line : phone.logLines()) {
            auto entry = nlohmann::json::parse(line);
            if (entry.value("event", "") == "request") requests.push_back(entry);
        }
        return requests;
    }

    // Declared before the bridge and so destroyed after it: the bridge's key callback reads this
    // object.
    DavPhone phone;
    std::unique_ptr<LocalhostBridge> bridge;
};

TEST_F(BridgeRelay, PutAndGetReachThePhonesFolderUnderThePrefix) {
    const std::string put = send(request("PUT", "/Pixel%207/a%20b.txt", "", "hello phone"));
    EXPECT_EQ(statusOf(put), 201) << put;
    // The %20 in the target is a real space in the file's name on disk.
    EXPECT_EQ(readFile(phone.root() / "a b.txt"), "hello phone");

    const std::string get = send(request("GET", "/Pixel%207/a%20b.txt"));
    EXPECT_EQ(statusOf(get), 200);
    EXPECT_EQ(bodyOf(get), "hello phone");
    EXPECT_NE(get.find("Connection: close\r\n"), std::string::npos) << get;

    const auto requests = phoneRequests();
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2u);
    // Only the prefix is cut off: "/Pixel%207/a%20b.txt" becomes "/a%20b.txt", with the rest still
    // percent-encoded.
    EXPECT_EQ(requests[0]["target"], "/a%20b.txt");
    // The client sent no credentials, so the ones the phone accepted were added on the way.
    EXPECT_TRUE(requests[0]["authorized"].get<bool>());
}

TEST_F(BridgeRelay, ListingHrefsAreMovedUnderThePrefixAndSentChunked) {
    std::filesystem::create_directories(phone.root() / "DCIM");
    writeFile(phone.root() / "DCIM" / "x.jpg", "jpeg");
    // Depth 1 asks for the folder and its direct children, which gives one href of each kind to
    // check.
    const std::string reply = send(request("PROPFIND", "/Pixel%207/DCIM/", "Depth: 1\r\n"));
    ASSERT_EQ(statusOf(reply), 207) << reply;
    const std::string body = bodyOf(reply);
    EXPECT_NE(body.find("<D:href>/Pixel%207/DCIM/</D:href>"), std::string::npos) << body;
    EXPECT_NE(body.find("<D:href>/Pixel%207/DCIM/x.jpg</D:href>"), std::string::npos) << body;
    // No href may be left as the phone wrote it, without the prefix.
    EXPECT_EQ(body.find("<D:href>/DCIM"), std::string::npos);
    // Each moved href grows by the 10 characters of "/Pixel%207", so a length counted before the
    // rewriting would no longer fit the body.
    EXPECT_NE(reply.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << reply;
    // The body is compared with its chunk framing still in place. The zero-size chunk at the end
    // shows that the listing was finished and not cut short.
    EXPECT_TRUE(body.ends_with("\r\n0\r\n\r\n")) << body;
}

// A client recognises the resource it asked for only in its own spelling of the path.
TEST_F(BridgeRelay, ListingHrefsSpellThePrefixAsTheRequestDid) {
    std::filesystem::create_directories(phone.root() / "DCIM");
    bridge->stop();
    bridge->start("127.0.0.1", phone.port(), phone.token(), "/Galaxy%20S23+", "", "");
    // All three spell the same path: "+" may stand bare or be escaped, and hex digits may be in
    // either case. The bridge was started with the first one, so the other two show that the hrefs
    // follow the request and not the configured prefix.
    for (const std::string spelled : {"/Galaxy%20S23+", "/Galaxy%20S23%2B", "/Galaxy%20S23%2b"}) {
        const std::string reply = send(request("PROPFIND", spelled + "/DCIM/", "Depth: 0\r\n"));
        ASSERT_EQ(statusOf(reply), 207) << spelled << ": " << reply;
        EXPECT_NE(bodyOf(reply).find("<D:href>" + spelled + "/DCIM/</D:href>"), std::string::npos)
            << spelled << ": " << reply;
    }
}

TEST_F(BridgeRelay, MoveDestinationPointsAtThePhone) {
    writeFile(phone.root() / "a.txt", "moved");
    // Destination is an absolute URL, so the client names the bridge's port and the prefix in it.
    // Both must be replaced, or the phone would be told to move the file to another server.
    const std::string destination =
        "Destination: http://127.0.0.1:" + std::to_string(bridge->localPort()) + "/Pixel%207/b.txt\r\n";
    const std::string reply = send(request("MOVE", "/Pixel%207/a.txt", destination));
    EXPECT_EQ(statusOf(reply), 201) << reply;
    EXPECT_EQ(readFile(phone.root() / "b.txt"), "moved");
    const auto requests = phoneRequests();
    ASSERT_EQ(requests.size(), 1u);
    // Without this flag the loop would pass silently if the header had been dropped.
    bool seen = false;
    for (const auto& header : requests[0]["headers"]) {
        if (header[0] == "Destination") {
            EXPECT_EQ(header[1], "http://127.0.0.1:" + std::to_string(phone.port()) + "/b.txt");
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(BridgeRelay, RequestsAWebPageCouldMakeAreRefused) {
    struct Case {
        const char* name;
        std::string head;
    };
    // These heads are written out by hand because request() adds one correct Host and a proper
    // ending. An empty Sec-Fetch-Site is refused as well, although requests without that header
    // are served elsewhere in this file, so present but empty is not treated as absent.
    const std::vector<Case> cases{
        {"rebound name", "GET /Pixel%207/ HTTP/1.1\r\nHost: attacker.example:48152\r\n\r\n"},
        {"browser origin",
         "GET /Pixel%207/ HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://attacker.example\r\n\r\n"},
        {"two hosts", "GET /Pixel%207/ HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n\r\n"},
        {"no blank line", "GET /Pixel%207/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"short request line", "GET\r\nHost: 127.0.0.1\r\n\r\n"},
        {"image on another site",
         "GET /Pixel%207/ HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n"},
        {"same site", "GET /Pixel%207/ HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: same-site\r\n\r\n"},
        {"empty fetch site", "GET /Pixel%207/ HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site:\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const std::string reply = httpExchange(bridge->localPort(), c.head, 5000, true).value_or("");
        // Either status will do: some of the heads are malformed and others are well formed but
        // not allowed.
        EXPECT_TRUE(statusOf(reply) == 403 || statusOf(reply) == 400) << c.name << ": " << reply;
    }
    // Checked once after the loop, since a single forwarded case would leave an entry in the log.
    EXPECT_TRUE(phoneRequests().empty());
}

TEST_F(BridgeRelay, ATypedAddressOrOwnPageIsServed) {
    writeFile(phone.root() / "s.txt", "site");
    // Browsers send "none" when the user opens the address directly, and "same-origin" for
    // requests from a page of the same origin.
    for (const std::string site : {"none", "same-origin"}) {
        const std::string reply =
            send(request("GET", "/Pixel%207/s.txt", "Sec-Fetch-Site: " + site + "\r\n"));
        EXPECT_EQ(bodyOf(reply), "site") << site;
    }
}

// Another local account reaches 127.0.0.1 too: it needs this session's password.
// Played by an injected owner lookup, and by a real account where the test runs as root.
TEST_F(BridgeRelay, AnotherUserIsTurnedAwayUnlessItHoldsTheSessionPassword) {
    writeFile(phone.root() / "u.txt", "mine");
    for (const bool realAccount : {false, true}) {
        if (realAccount && ::geteuid() != 0) {
            std::printf("the real account's turn is skipped: running a client as another user needs root\n");
            continue;
        }
        SCOPED_TRACE(realAccount ? "real account" : "injected owner");
        // The second round adds to the same log, so the counts below are relative to this one.
        const std::size_t before = phoneRequests().size();
        // The new bridge is built before the assignment destroys the old one. With port 0 the two
        // can't collide.
        bridge = std::make_unique<LocalhostBridge>(
            0, [this] { return std::optional<SymmetricKey>(phone.key()); },
            realAccount ? LocalhostBridge::PeerOwner() : [](int) { return std::optional<uid_t>(65534); });
        bridge->start("127.0.0.1", phone.port(), phone.token(), "/Pixel%207", "", "");
        const std::string url =
            "http://127.0.0.1:" + std::to_string(bridge->localPort()) + "/Pixel%207/u.txt";
        // Returns just the HTTP status code: curl drops the body and prints the code to its
        // output. For the real account, setpriv is the program being run, so its identity options
        // and curl's path have to come before curl's own arguments.
        auto client = [&](std::vector<std::string> curlArguments) {
            std::vector<std::string> arguments{"-s", "-o", "/dev/null", "-w", "%{http_code}"};
            if (realAccount)
                arguments.insert(arguments.begin(),
                                 {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/curl"});
            arguments.insert(arguments.end(), curlArguments.begin(), curlArguments.end());
            const auto result = platform::runProcess(realAccount ? "/usr/bin/setpriv" : "/usr/bin/curl",
                                                     arguments, std::chrono::seconds(30));
            return std::string(result.output.begin(), result.output.end());
        };
        EXPECT_EQ(client({url}), "401");
        // A method that changes data must be stopped too, and the file's existence is checked
        // below.
        EXPECT_EQ(client({"-X", "DELETE", url}), "401");
        EXPECT_EQ(client({"-u", "daverost:wrong", url}), "401");
        EXPECT_EQ(phoneRequests().size(), before);
        EXPECT_TRUE(std::filesystem::exists(phone.root() / "u.txt"));

        EXPECT_EQ(client({"-u", std::string("daverost:") + bridge->sessionPassword(), url}), "200");
        const auto requests = phoneRequests();
        // Exactly one request got through, and the assertion guards the back() calls that follow.
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_TRUE(requests.back()["authorized"].get<bool>());  // the phone's credentials, not the session's
        EXPECT_EQ(requests.back().dump().find(bridge->sessionPassword()), std::string::npos);
    }
}

// Only a Host naming this computer or the bridge's own label is served: any other name may be a
// page that rebound it to 127.0.0.1, and any other address is not where the bridge listens.
TEST_F(BridgeRelay, OnlyAHostNamingThisComputerIsServed) {
    writeFile(phone.root() / "h.txt", "host");
    bridge->stop();
    bridge->start("127.0.0.1", phone.port(), phone.token(), "/Pixel%207", "Pixel 7", "Pixel-7.local");
    const struct {
        std::string host;
        bool served;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:" + std::to_string(bridge->localPort()), true},
        {"127.1.2.3:80", true},
        {"127.255.255.254", true},
        {"localhost:1", true},
        {"LOCALHOST", true},
        {"localhost.", true},
        {"[::1]", true},
        {"[::1]:48152", true},
        {"pixel-7.local:48152", true},
        {"126.255.255.255", false},
        {"128.0.0.1", false},
        {"192.168.1.20", false},
        {"10.0.0.1:48152", false},
        {"0.0.0.0", false},  // reaches this computer's listeners, and a page may name it
        {"[::2]", false},
        {"Pixel-8.local", false},
        {"localhost.attacker.example", false},
        {"127.0.0.1.nip.io", false},
    };
    for (const auto& c : cases) {
        const std::size_t before = phoneRequests().size();
        const std::string reply = send("GET /Pixel%207/h.txt HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
        if (c.served) {
            EXPECT_EQ(bodyOf(reply), "host") << c.host << ": " << reply;
        } else {
            EXPECT_EQ(statusOf(reply), 403) << c.host << ": " << reply;
            // A 403 alone would not show that the phone was left alone, so its log must not have
            // grown either.
            EXPECT_EQ(phoneRequests().size(), before) << c.host;
        }
    }
}

TEST_F(BridgeRelay, ASecondRequestOnTheConnectionNeverReachesThePhoneUnrewritten) {
    writeFile(phone.root() / "a.txt", "first");
    // Pipelined: the second request names another host and would go out without the prefix strip.
    const std::string both = request("GET", "/Pixel%207/a.txt") +
                             "DELETE /a.txt HTTP/1.1\r\nHost: attacker.example\r\nContent-Length: 0\r\n\r\n";
    const std::string reply = send(both);
    EXPECT_EQ(statusOf(reply), 200);
    EXPECT_EQ(bodyOf(reply), "first");
    EXPECT_EQ(phoneRequests().size(), 1u);
    // "/a.txt" is exactly the file's path on the phone, so the second request would have deleted
    // it had it been passed on as sent.
    EXPECT_TRUE(std::filesystem::exists(phone.root() / "a.txt"));
}

// An upload whose coding breaks is refused at once, through the tunnel too, and leaves no file.
TEST_F(BridgeRelay, ChunkedUploadIsRelayedByItsFraming) {
    // In the sound body, sizes 5 and 6 carry "hello" and " world", together the 11 bytes of "hello
    // world". The second case breaks before any data, the third after a valid first chunk, so
    // there an upload already under way must leave nothing behind.
    const struct {
        const char* name;
        std::string body;
        int status;
    } cases[] = {
        {"sound", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 201},
        {"a first size line not hex", "zz\r\nhello world\r\n0\r\n\r\n", 400},
        {"a second size line ended by LF alone", "5\r\nhello\r\n6\n world\n0\n\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the sound case stored, or the check that no file exists would fail for the
        // later ones. It is no error if the file isn't there.
        std::filesystem::remove(phone.root() / "c.bin");
        const std::string head =
            "PUT /Pixel%207/c.bin HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
        const auto exchange = exchangeWithin(bridge->localPort(), head + c.body, std::chrono::seconds(5));
        // A broken body must be answered promptly, not left waiting for data that would complete
        // it.
        EXPECT_TRUE(exchange.endedInTime);
        EXPECT_EQ(statusOf(exchange.reply), c.status) << exchange.reply;
        if (c.status == 201) {
            EXPECT_EQ(readFile(phone.root() / "c.bin"), "hello world");
        } else {
            EXPECT_FALSE(std::filesystem::exists(phone.root() / "c.bin"));
        }
    }
}

TEST_F(BridgeRelay, TheRestartedBridgeTakesNewConnectionsOnTheSamePortAtOnce) {
    const std::uint16_t port = bridge->localPort();
    bridge->stop();
    // After stop() the port must not answer at all, so there is no reply text, not even an empty
    // one.
    EXPECT_FALSE(httpExchange(port, "GET / HTTP/1.1\r\n\r\n").has_value());
    // A second bridge object takes the fixed port while the stopped one still exists, so stop()
    // itself has to release the port, not the destructor.
    LocalhostBridge again(port, [this] { return std::optional<SymmetricKey>(phone.key()); });
    again.start("127.0.0.1", phone.port(), phone.token(), "/Pixel%207", "", "");
    writeFile(phone.root() / "r.txt", "back");
    EXPECT_EQ(bodyOf(httpExchange(port, request("GET", "/Pixel%207/r.txt")).value_or("")), "back");
}

TEST_F(BridgeRelay, AWrongTokenIsTurnedAwayByThePhone) {
    // The target is replaced while the bridge is running, without stop() and start().
    bridge->updateTarget("127.0.0.1", phone.port(), "not-the-token");
    EXPECT_EQ(statusOf(send(request("GET", "/Pixel%207/"))), 401);
}

TEST(BridgeTransport, WithoutAKeyOnlyTheCableForwardIsPlain) {
    DavPhone plainPhone("plain");
    LocalhostBridge bridge(0, [] { return std::optional<SymmetricKey>(); });
    bridge.start("127.0.0.1", plainPhone.port(), plainPhone.token(), "/P", "", "");
    writeFile(plainPhone.root() / "f.txt", "plain");
    const std::string host = "Host: 127.0.0.1\r\n";
    EXPECT_EQ(
        bodyOf(httpExchange(bridge.localPort(), "GET /P/f.txt HTTP/1.1\r\n" + host + "\r\n").value_or("")),
        "plain");

    DavPhone lanPhone("plain", "127.0.0.2");
    bridge.updateTarget("127.0.0.2", lanPhone.port(), lanPhone.token());
    // The two fallbacks tell outcomes apart: "x" would mean that the exchange itself failed, while
    // an empty string means that the bridge took the connection and closed it without sending a
    // byte.
    EXPECT_EQ(httpExchange(bridge.localPort(), "GET /P/ HTTP/1.1\r\n" + host + "\r\n").value_or("x"), "");
    // The whole log must be empty, not just its request entries.
    EXPECT_TRUE(lanPhone.logLines().empty()) << ::testing::PrintToString(lanPhone.logLines());
}

TEST(BridgeTransport, WithAKeyTheLanTargetIsReachedThroughTheTunnelWithAHalfClose) {
    DavPhone lanPhone("tunnel", "127.0.0.2");
    // The same kind of address that gets no answer without a key is served once the callback
    // supplies one. The callback holds a reference to the phone, which is declared first so that
    // it outlives the bridge.
    LocalhostBridge bridge(0, [&] { return std::optional<SymmetricKey>(lanPhone.key()); });
    bridge.start("127.0.0.2", lanPhone.port(), lanPhone.token(), "/P", "", "");
    writeFile(lanPhone.root() / "f.txt", "lan");
    EXPECT_EQ(bodyOf(httpExchange(bridge.localPort(), "GET /P/f.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                         .value_or("")),
              "lan");
}

// A phone server with keep-alive holds an answered connection open; the relay ends with the reply
// all the same, so such answers can't use up the bridge's slots.
class BridgeKeepAlivePhone : public ::testing::TestWithParam<const char*> {};

TEST_P(BridgeKeepAlivePhone, TheRelayEndsWithTheReply) {
    const std::string mode = GetParam();
    DavPhone phone(mode, "127.0.0.1", 0, 60);
    // The return type is spelled out because the two returns have different types and it could not
    // be deduced.
    LocalhostBridge bridge(0, [&]() -> std::optional<SymmetricKey> {
        if (mode == "plain") return std::nullopt;
        return phone.key();
    });
    bridge.start("127.0.0.1", phone.port(), phone.token(), "/P", "", "");
    writeFile(phone.root() / "k.txt", "kept");
    // HEAD is the delicate case: its reply may announce the 4 bytes of "kept" but carries none, so
    // a relay that waited for them would hang on the open connection.
    const struct {
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {"GET /P/k.txt", 200, "kept"},
        {"GET /P/missing.txt", 404, ""},
        {"HEAD /P/k.txt", 200, ""},
    };
    for (const auto& c : cases) {
        const std::string reply =
            httpExchange(bridge.localPort(), c.request + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 10'000)
                .value_or("");
        EXPECT_EQ(statusOf(reply), c.status) << c.request << ": " << reply;
        // The text of an error page is the server's own, so only successful bodies are compared.
        if (c.status == 200) {
            EXPECT_EQ(bodyOf(reply), c.body) << c.request;
        }
        // The client can have its whole reply a moment before the bridge counts the connection as
        // finished. The loop therefore polls for up to 5 seconds, and the expectation after it
        // reports a connection that is still open.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bridge.activeConnections() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(bridge.activeConnections(), 0u) << c.request;
    }
}

INSTANTIATE_TEST_SUITE_P(BridgeTransport, BridgeKeepAlivePhone, ::testing::Values("plain", "tunnel"));

// Large bodies in both directions, on the cable (plain, spliced in the kernel) and through the
// tunnel (opened into the relay's buffers while the next records arrive): every byte, in order.
class BridgeBulk : public ::testing::TestWithParam<const char*> {};

TEST_P(BridgeBulk, LargePutAndGetKeepEveryByte) {
    const std::string mode = GetParam();
    DavPhone phone(mode);
    LocalhostBridge bridge(0, [&]() -> std::optional<SymmetricKey> {
        if (mode == "plain") return std::nullopt;
        return phone.key();
    });
    bridge.start("127.0.0.1", phone.port(), phone.token(), "/P", "", "");
    // 3 * 1024 * 1024 + 12,345 is 3,158,073 bytes, an odd size, so the last piece can't fill a
    // buffer of even length exactly.
    std::string body(3 * 1024 * 1024 + 12'345, '\0');
    // The product alone repeats every 256 bytes. Mixing in i >> 9 changes the pattern every 512
    // bytes: byte 0 is 0 and byte 512 is 1. Swapped or repeated blocks therefore show up, up to
    // the full period of 131,072 bytes.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::string host = "Host: 127.0.0.1\r\n";

    const std::string put =
        httpExchange(bridge.localPort(),
                     "PUT /P/big.bin HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body,
                     60'000)
            .value_or("");
    EXPECT_EQ(statusOf(put), 201) << put.substr(0, 200);
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary data.
    EXPECT_TRUE(readFile(phone.root() / "big.bin") == body);

    const std::string get =
        httpExchange(bridge.localPort(), "GET /P/big.bin HTTP/1.1\r\n" + host + "\r\n", 60'000).value_or("");
    EXPECT_EQ(statusOf(get), 200);
    EXPECT_TRUE(bodyOf(get) == body) << "got " << bodyOf(get).size() << " of " << body.size() << " bytes";
}

// Runs the test once per mode, and the mode decides both how the phone is started and whether the
// bridge gets a key.
INSTANTIATE_TEST_SUITE_P(BridgeTransport, BridgeBulk, ::testing::Values("plain", "tunnel"));

}  // namespace
}  // namespace daverost
