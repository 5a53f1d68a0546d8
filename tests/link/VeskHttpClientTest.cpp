/*
 * Runs the request operations of VeskHttpClient over real loopback sockets and checks both what
 * they put on the wire and what they return. The peer is mostly a fake phone, scripted with JSON
 * routes and questioned afterwards through its request log; one suite plays the server itself to
 * see exact bytes. The client takes its key from the shared CryptoManager, which the fixture fills
 * before each of its tests, while the peer is handed its key directly. The suite that checks
 * behaviour without a key therefore needs a process in which no fixture test has run yet.
 * Parameterised suites read their cases from tables whose rows hold the input and the expected
 * result.
 */
#include "link/VeskHttpClient.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "FakePhoneRunner.h"
#include "link/CryptoManager.h"
#include "platform/Base64.h"
#include "platform/Crypto.h"
#include "platform/Socket.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using nlohmann::json;
using testing::toHex;

// The fixture stores this value as the client's key and the peers are built with the same one, so
// both ends derive the same session key. WrongKeyGivesNothing gives the peer another key on
// purpose.
const Bytes testKey(32, 0x5A);

// Test data whose bytes depend on their position. i * 13 repeats every 256 bytes, so i >> 9 is
// added to tell later blocks apart: offset 0 holds 0, offset 512 holds 1 and offset 65'536 holds
// 128. A lost or shifted block then changes the contents and not just the size.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    return bytes;
}

// Gives the digest in the text form that the fake phone's log uses for body_sha256, so a large
// upload can be compared without the log carrying the body.
std::string sha256Hex(const Bytes& data) {
    const auto digest = platform::crypto::sha256(data);
    return toHex(digest.data(), digest.size());
}

class VeskHttpClientTest : public ::testing::Test {
  protected:
    // The operations have no key parameter and look in this shared store, so the key must be there
    // before the test body makes its first request.
    void SetUp() override { CryptoManager::shared().setManualPSK(testKey); }

    // The stream is a temporary that is destroyed at the end of its statement, so the file is
    // flushed and closed before the path is returned and a following putFile reads all of it.
    std::filesystem::path writeFile(const std::string& name, const Bytes& contents) {
        const auto path = home_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(contents.data()),
                   static_cast<std::streamsize>(contents.size()));
        return path;
    }

    testing::TemporaryHome home_;
};

// Runs first in its own process (CTest starts one per case), before any key is stored.
TEST(VeskHttpClientWithoutKey, EveryRequestGivesNothingWithoutConnecting) {
    // A local home instead of the fixture's, because the fixture's SetUp would store a key and
    // defeat the test.
    testing::TemporaryHome home;
    platform::TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
    // Checks the precondition first. In a process shared with fixture tests, a key left in the
    // shared manager would let the requests below connect.
    ASSERT_FALSE(CryptoManager::shared().getStoredPSK()) << "run this case in a process of its own";
    const int port = listener.port();
    const auto file = home / "f.bin";
    // The file really exists, so putFile can't give nothing merely because there is nothing to
    // read.
    std::ofstream(file) << "data";
    EXPECT_FALSE(VeskHttpClient::postForData("127.0.0.1", port, "/p", "t", "application/json", {}, 2));
    EXPECT_FALSE(VeskHttpClient::postForStatus("127.0.0.1", port, "/p", "t", "application/json", {}, 2));
    EXPECT_FALSE(VeskHttpClient::getBytes("127.0.0.1", port, "/p", "t", 2));
    EXPECT_FALSE(VeskHttpClient::putFile("127.0.0.1", port, "/p", "t", file, 4));
    // A listening socket becomes readable when a connection waits in its backlog, even if nobody
    // accepts it. A poll that returns 0 after 100 ms therefore means that none of the four calls
    // had connected.
    pollfd waiting{listener.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 100), 0) << "a connection was opened";
}

// The listener is up for the whole test and the first call reaches it, so the refusals after it
// come from the form of the host or the port and not from a missing server.
TEST_F(VeskHttpClientTest, ConnectSocketTakesOnlyDottedQuadsAndValidPorts) {
    platform::TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
    EXPECT_TRUE(VeskHttpClient::connectSocket("127.0.0.1", listener.port(), 2));
    EXPECT_FALSE(VeskHttpClient::connectSocket("localhost", listener.port(), 2));
    EXPECT_FALSE(VeskHttpClient::connectSocket("::1", listener.port(), 2));
    // Both values lie just outside the 16-bit port range. A bare cast would turn 65536 into 0 and
    // -1 into 65535, so the range has to be checked before narrowing.
    EXPECT_FALSE(VeskHttpClient::connectSocket("127.0.0.1", 65536, 2));
    EXPECT_FALSE(VeskHttpClient::connectSocket("127.0.0.1", -1, 2));
    // The same refusal has to come through a whole request and not just through connectSocket.
    EXPECT_FALSE(VeskHttpClient::postForStatus("localhost", listener.port(), "/p", "t", "a/b", {}, 2));
}

// Each operation against the fake phone, which logs the request as it parsed it. On 127.0.0.2
// the client half-closes after the request; on 127.0.0.1 it keeps the connection open.
class AgainstFakePhone : public VeskHttpClientTest, public ::testing::WithParamInterface<const char*> {};

// Makes four requests one after another against one phone, then checks the log by index. The order
// of the calls here fixes what log[0] to log[3] mean.
TEST_P(AgainstFakePhone, EachOperationSendsItsHeadAndReadsTheReply) {
    const std::string host = GetParam();
    const Bytes photo = pattern(90'000);
    // One route per operation, each with its own status or body so that a mixed-up reply shows.
    // The photo travels as base64 because a JSON string can't hold arbitrary bytes.
    const json script = {
        {"routes",
         {{{"method", "POST"},
           {"path", "/mirel-api/apps"},
           {"body_json", json::array({{{"package", "a.b"}}})}},
          {{"method", "POST"}, {"path", "/mirel-api/register-mac"}, {"status", 202}},
          {{"method", "GET"}, {"path", "/photo"}, {"body_base64", platform::base64Encode(photo)}},
          {{"method", "PUT"}, {"path", "/Download/*"}, {"status", 201}}}}};
    testing::FakePhoneServer phone(testKey, "tok", script, home_.path(), host);
    const int port = phone.port();

    const auto data = VeskHttpClient::postForData(host, port, "/mirel-api/apps", "tok", "application/json",
                                                  toBytes("{\"a\":1}"), 5);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status, 200);
    EXPECT_EQ(json::parse(toString(data->data)), json::array({{{"package", "a.b"}}}));

    EXPECT_EQ(VeskHttpClient::postForStatus(host, port, "/mirel-api/register-mac", "tok",
                                            "application/json; charset=utf-8", toBytes("{}"), 5),
              202);
    EXPECT_EQ(VeskHttpClient::getBytes(host, port, "/photo", "tok", 5), photo);

    // 150'000 bytes is two full records of 65'536 and a rest of 18'928, which gives the three
    // progress calls expected below.
    const Bytes upload = pattern(150'000);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    const auto status = VeskHttpClient::putFile(
        host, port, "/Download/a%20b.bin", "tok", writeFile("up.bin", upload), 150'000, [] { return false; },
        [&](std::int64_t sent, std::int64_t total) { progress.emplace_back(sent, total); });
    EXPECT_EQ(status, 201);
    // Progress is the running total after each record and not the size of the record: 65'536, then
    // 131'072, then 150'000.
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                            {65'536, 150'000}, {131'072, 150'000}, {150'000, 150'000}}));

    // The log is written by the phone and may trail the client's return, so wait for four entries
    // before reading it.
    const auto log = phone.waitForLog(4);
    ASSERT_EQ(log.size(), 4u);
    const std::string hostLine = host + ":" + std::to_string(port);
    // Builds the whole header list expected in the log, with the operation's own headers between
    // the fixed first two and the last. Arrays are compared element by element, so a missing,
    // extra or reordered header fails.
    auto headers = [&](std::vector<std::vector<std::string>> middle) {
        // json::array is spelled out because a plain list of string pairs would be taken as a JSON
        // object, which loses the order of the headers.
        json all = json::array({{"Host", hostLine}, {"Authorization", "Bearer tok"}});
        for (auto& h : middle) all.push_back(h);
        all.push_back({"Connection", "close"});
        return all;
    };
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["target"], "/mirel-api/apps");
    EXPECT_EQ(log[0]["version"], "HTTP/1.1");
    // The length is that of the body {"a":1}, which is 7 bytes.
    EXPECT_EQ(log[0]["headers"], headers({{"Content-Type", "application/json"}, {"Content-Length", "7"}}));
    EXPECT_EQ(log[1]["headers"],
              headers({{"Content-Type", "application/json; charset=utf-8"}, {"Content-Length", "2"}}));
    EXPECT_EQ(log[2]["method"], "GET");
    // A GET carries neither Content-Type nor Content-Length.
    EXPECT_EQ(log[2]["headers"], headers({}));
    EXPECT_EQ(log[3]["method"], "PUT");
    // The target arrives as it was passed in: %20 is neither decoded nor escaped a second time.
    EXPECT_EQ(log[3]["target"], "/Download/a%20b.bin");
    EXPECT_EQ(log[3]["headers"],
              headers({{"Content-Type", "application/octet-stream"}, {"Content-Length", "150000"}}));
    EXPECT_EQ(log[3]["body_length"], 150'000);
    EXPECT_EQ(log[3]["body_sha256"], sha256Hex(upload));
    for (const auto& entry : log) EXPECT_EQ(entry["transport"], "tunnel");
}

INSTANTIATE_TEST_SUITE_P(VeskHttpClient, AgainstFakePhone, ::testing::Values("127.0.0.2", "127.0.0.1"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // generated name, so the dotted address can't serve as one.
                             return std::string(info.param) == "127.0.0.1" ? "Cable" : "WiFi";
                         });

// Exact request bytes and the half-close rule, seen by a tunnel server of our own.
struct HeadCase {
    // Also becomes the last part of the test's name, so it must be unique within the table and
    // alphanumeric.
    const char* name;
    const char* host;
    // Makes one request. It gets the port at run time because the listener picks a free one, and
    // the file for the row that uploads.
    std::function<void(const std::string& host, int port, const std::filesystem::path& file)> call;
    std::string head;  // with HOST for host:port
    std::string body;
    // Whether the server should see the end of the client's stream before it has replied.
    bool halfCloses;
};
void PrintTo(const HeadCase& c, std::ostream* out) {
    *out << c.name;
}

// 13 bytes, which the PutFile row repeats as its size argument and in its Content-Length. It must
// stay above headCases, which copies it during initialisation in order of definition.
const std::string putBody = "file contents";

const HeadCase headCases[] = {
    {"PostForData", "127.0.0.2",
     [](auto& host, int port, auto&) {
         VeskHttpClient::postForData(host, port, "/mirel-api/sms", "tok", "text/plain", toBytes("hello"), 5);
     },
     "POST /mirel-api/sms HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer tok\r\nContent-Type: text/plain\r\n"
     "Content-Length: 5\r\nConnection: close\r\n\r\n",
     "hello", true},
    {"PostForStatusWithEmptyTokenAndBody", "127.0.0.2",
     [](auto& host, int port, auto&) {
         // An empty token still yields the header, ending in "Bearer " with its space, and an
         // empty body still announces a length of 0.
         VeskHttpClient::postForStatus(host, port, "/mirel-api/ring", "", "application/json", {}, 5);
     },
     "POST /mirel-api/ring HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer \r\nContent-Type: "
     "application/json\r\n"
     "Content-Length: 0\r\nConnection: close\r\n\r\n",
     "", true},
    {"PostToTheCableKeepsTheConnectionOpen", "127.0.0.1",
     [](auto& host, int port, auto&) {
         VeskHttpClient::postForStatus(host, port, "/x", "tok", "image/png", toBytes("png"), 5);
     },
     "POST /x HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer tok\r\nContent-Type: image/png\r\n"
     "Content-Length: 3\r\nConnection: close\r\n\r\n",
     "png", false},
    {"GetNeverHalfCloses", "127.0.0.2",
     [](auto& host, int port, auto&) { VeskHttpClient::getBytes(host, port, "/photo?id=1", "tok", 5); },
     "GET /photo?id=1 HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer tok\r\nConnection: close\r\n\r\n", "",
     false},
    {"PutFile", "127.0.0.2",
     [](auto& host, int port, auto& file) {
         VeskHttpClient::putFile(host, port, "/Download/f.txt", "tok", file, 13);
     },
     "PUT /Download/f.txt HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer tok\r\n"
     "Content-Type: application/octet-stream\r\nContent-Length: 13\r\nConnection: close\r\n\r\n",
     putBody, true},
};

class RequestBytes : public VeskHttpClientTest, public ::testing::WithParamInterface<HeadCase> {};

// The first chunk the server reads must be the entire head and nothing else. A head split over two
// records, or one that shares its record with the body, fails the comparison.
TEST_P(RequestBytes, HeadIsOneRecordAndHalfCloseFollowsTheHost) {
    const auto& c = GetParam();
    // Listening starts before the server thread and the client do, so the client's connection can
    // wait in the backlog until it is accepted.
    platform::TcpListener listener;
    ASSERT_TRUE(listener.listen(c.host, 0, 4));
    const auto file = writeFile("f.txt", toBytes(putBody));
    struct Seen {
        // Stays empty when the handshake or the first record fails, which the test reports before
        // it compares any text.
        std::optional<Bytes> head;
        Bytes body;
        bool halfClosed = false;
    };
    // The server needs its own thread because the operation blocks until it has a reply. It
    // borrows locals by reference, and server.get() joins it before they go away.
    auto server = std::async(std::launch::async, [&] {
        Seen seen;
        auto accepted = listener.accept();
        // Bounds each blocking call on the server side, so a client that stops halfway fails the
        // test instead of hanging it.
        platform::setSocketTimeouts(accepted.fd.get(), std::chrono::seconds(5), std::chrono::seconds(5));
        if (VeskTunnel::readRawExact(accepted.fd.get(), 4) != toBytes("VESK")) return seen;
        auto tunnel = VeskTunnel::acceptAfterMagic(accepted.fd.get(), testKey);
        if (!tunnel) return seen;
        seen.head = tunnel->readChunk();
        // The body may take several records, so collect until the expected size is reached. With
        // an empty body the loop doesn't run.
        while (seen.body.size() < c.body.size()) {
            auto chunk = tunnel->readChunk();
            if (!chunk) break;
            seen.body.insert(seen.body.end(), chunk->begin(), chunk->end());
        }
        // A half-close shows as the end of the stream; otherwise the wait runs out.
        pollfd waiting{accepted.fd.get(), POLLIN, 0};
        std::uint8_t byte;
        // Readable with a peek of 0 bytes means end of stream; pending data would give 1. For a
        // client that keeps its side open, poll returns 0 after 500 ms, well inside the client's
        // own limit of 5 seconds.
        seen.halfClosed = ::poll(&waiting, 1, 500) == 1 && ::recv(accepted.fd.get(), &byte, 1, MSG_PEEK) == 0;
        // The reply must come after the half-close check. Answered earlier, the client would
        // finish and close its socket, which looks the same as a half-close from here.
        tunnel->writeAll(toBytes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
        platform::closeGracefully(std::move(accepted.fd));
        return seen;
    });
    c.call(c.host, listener.port(), file);
    const Seen seen = server.get();
    std::string head = c.head;
    // The port is known only now. The search is case-sensitive, so it skips the header name "Host"
    // and finds the placeholder behind it.
    head.replace(head.find("HOST"), 4, std::string(c.host) + ":" + std::to_string(listener.port()));
    ASSERT_TRUE(seen.head);
    EXPECT_EQ(toString(*seen.head), head);
    EXPECT_EQ(toString(seen.body), c.body);
    EXPECT_EQ(seen.halfClosed, c.halfCloses);
}

INSTANTIATE_TEST_SUITE_P(VeskHttpClient, RequestBytes, ::testing::ValuesIn(headCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Replies as the phone may send them, and what the operations make of them.
struct ReplyCase {
    const char* name;
    // Used as a route once the test has added its path. It names no method, so the same entry
    // answers the POSTs and the GET.
    json reply;  // a fake phone script reply
    // Nothing when the status line holds no number. postForData is then expected to report status
    // 0.
    std::optional<int> postStatus;
    std::optional<std::string> postData;  // nothing: postForData gives nothing
    std::optional<std::string> getData;
};
void PrintTo(const ReplyCase& c, std::ostream* out) {
    *out << c.name;
}

// Long enough that a cut after 50'000 bytes falls in the middle of it. Defined before replyCases,
// which copies it.
const std::string longBody(100'000, 'q');

std::string base64(const std::string& text) {
    return platform::base64Encode(toBytes(text));
}

// Two pairs of rows show the rules best. A reply without a blank line still has a readable status
// of 200, but no body can be told from it. A cut at 50'000 of 100'000 bytes is an error when
// Content-Length announced more; without a length the end of the stream ends the body, so the
// 50'000 bytes count as whole.
const ReplyCase replyCases[] = {
    {"NoContent", {{"raw_base64", base64("HTTP/1.1 204 No Content\r\n\r\n")}}, 204, "", std::nullopt},
    {"StatusNotANumber",
     {{"raw_base64", base64("HTTP/1.1 OK 200\r\n\r\nbody")}},
     std::nullopt,
     "body",
     std::nullopt},
    {"NoBlankLine",
     {{"raw_base64", base64("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n")}},
     200,
     std::nullopt,
     std::nullopt},
    {"NotFound", {{"status", 404}, {"body", "Not Found"}}, 404, "Not Found", std::nullopt},
    {"Partial", {{"status", 206}, {"body", "part"}}, 206, "part", "part"},
    {"CutMidBodyWithLength",
     {{"status", 200}, {"body", longBody}, {"cut_after", 50'000}},
     200,
     std::nullopt,
     std::nullopt},
    {"CutMidBodyWithoutLength",
     {{"status", 200}, {"body", longBody}, {"cut_after", 50'000}, {"content_length", false}},
     200,
     longBody.substr(0, 50'000),
     longBody.substr(0, 50'000)},
};

class ReplyForms : public VeskHttpClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyForms, AreReadAsTheOperationsPromise) {
    const auto& c = GetParam();
    // A copy, since the table's row is const and the path is added to it.
    json route = c.reply;
    route["path"] = "/r";
    testing::FakePhoneServer phone(testKey, "tok", {{"routes", json::array({route})}}, home_.path(),
                                   "127.0.0.2");
    EXPECT_EQ(VeskHttpClient::postForStatus("127.0.0.2", phone.port(), "/r", "tok", "a/b", {}, 5),
              c.postStatus);
    const auto data = VeskHttpClient::postForData("127.0.0.2", phone.port(), "/r", "tok", "a/b", {}, 5);
    // Stops here if just one side has a value, so the block below can dereference both.
    ASSERT_EQ(data.has_value(), c.postData.has_value());
    if (data) {
        EXPECT_EQ(data->status, c.postStatus.value_or(0));
        EXPECT_EQ(toString(data->data), *c.postData);
    }
    const auto got = VeskHttpClient::getBytes("127.0.0.2", phone.port(), "/r", "tok", 5);
    // Turned into optional text so that it matches the table's type and a failure prints something
    // readable.
    EXPECT_EQ(got ? std::optional(toString(*got)) : std::nullopt, c.getData);
}

INSTANTIATE_TEST_SUITE_P(VeskHttpClient, ReplyForms, ::testing::ValuesIn(replyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The body is 100'000 bytes, so a cap of 200'000 lets it through and one of 60'000 must refuse it.
// The two routes differ in when the excess can be known: /sized announces it in the head, /open
// shows it only as the bytes arrive.
TEST_F(VeskHttpClientTest, DownloadLargerThanItsOwnCapIsRefused) {
    json withLength = {{"path", "/sized"}, {"status", 200}, {"body", longBody}};
    json withoutLength = {{"path", "/open"}, {"status", 200}, {"body", longBody}, {"content_length", false}};
    testing::FakePhoneServer phone(testKey, "tok", {{"routes", json::array({withLength, withoutLength})}},
                                   home_.path(), "127.0.0.2");
    for (const char* path : {"/sized", "/open"}) {
        EXPECT_EQ(VeskHttpClient::getBytes("127.0.0.2", phone.port(), path, "tok", 5, 200'000),
                  toBytes(longBody))
            << path;
        // Never a cut-off body passed off as the whole one.
        EXPECT_EQ(VeskHttpClient::getBytes("127.0.0.2", phone.port(), path, "tok", 5, 60'000), std::nullopt)
            << path;
    }
}

TEST_F(VeskHttpClientTest, PeerThatNeverAnswersEndsAtTheTimeOut) {
    const json hang = {{"path", "/hang"}, {"hang", true}};
    testing::FakePhoneServer phone(testKey, "tok", {{"routes", json::array({hang})}}, home_.path(),
                                   "127.0.0.2");
    // Returns whether the call gave a result and how long it took. It uses the steady clock, which
    // adjustments of the system time don't move.
    auto timed = [](const std::function<bool()>& call) {
        const auto start = std::chrono::steady_clock::now();
        const bool answered = call();
        return std::make_pair(answered, std::chrono::steady_clock::now() - start);
    };
    const auto [statusAnswered, statusTime] = timed([&] {
        return VeskHttpClient::postForStatus("127.0.0.2", phone.port(), "/hang", "tok", "a/b", {}, 1)
            .has_value();
    });
    EXPECT_FALSE(statusAnswered);
    // The limit is 1 second. The lower bound shows that the call really waited and didn't fail at
    // once, with 100 ms of slack for timer rounding; the upper bound leaves room for a slow
    // machine.
    EXPECT_GE(statusTime, std::chrono::milliseconds(900));
    EXPECT_LT(statusTime, std::chrono::seconds(5));
    const auto [getAnswered, getTime] = timed(
        [&] { return VeskHttpClient::getBytes("127.0.0.2", phone.port(), "/hang", "tok", 1).has_value(); });
    EXPECT_FALSE(getAnswered);
    EXPECT_LT(getTime, std::chrono::seconds(5));

    // A listener that never accepts: the handshake's read times out.
    platform::TcpListener silent;
    // The kernel completes the TCP connection from the backlog without an accept, so connecting
    // succeeds and the wait falls on the salt the peer never sends.
    ASSERT_TRUE(silent.listen("127.0.0.2", 0, 4));
    const auto [handshakeAnswered, handshakeTime] = timed([&] {
        return VeskHttpClient::postForData("127.0.0.2", silent.port(), "/x", "tok", "a/b", {}, 1).has_value();
    });
    EXPECT_FALSE(handshakeAnswered);
    EXPECT_LT(handshakeTime, std::chrono::seconds(5));
}

TEST_F(VeskHttpClientTest, WrongKeyGivesNothing) {
    // Token, path and status are all in order, so the differing keys are the one reason for the
    // request to fail.
    const json ok = {{"path", "/p"}, {"status", 200}};
    testing::FakePhoneServer phone(Bytes(32, 0x11), "tok", {{"routes", json::array({ok})}}, home_.path());
    EXPECT_EQ(VeskHttpClient::postForStatus("127.0.0.1", phone.port(), "/p", "tok", "a/b", {}, 2),
              std::nullopt);
}

struct PutCase {
    const char* name;
    std::size_t fileSize;
    int cancelOnCall;  // the cancel test answers true from this call on (0: never)
    // Either the HTTP status or VeskHttpClient::cancelled, which keeps a cancelled upload apart
    // from a failed one, where nothing is returned.
    std::optional<int> status;
    std::vector<std::int64_t> progress;
    std::int64_t bodyReceived;
};
void PrintTo(const PutCase& c, std::ostream* out) {
    *out << c.name;
}

// The cancel test is asked before each read. With 3, calls one and two let records through up to
// 65'536 and 131'072 bytes, and call three stops the upload there. With 1, no body byte is sent.
// An empty file makes no progress call at all.
const PutCase putCases[] = {
    {"EmptyFile", 0, 0, 201, {}, 0},
    {"CancelledBeforeTheFirstRead", 150'000, 1, VeskHttpClient::cancelled, {}, 0},
    {"CancelledAfterTwoRecords", 150'000, 3, VeskHttpClient::cancelled, {65'536, 131'072}, 131'072},
};

class PutFile : public VeskHttpClientTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(PutFile, StreamsUntilDoneOrCancelled) {
    const auto& c = GetParam();
    const json created = {{"method", "PUT"}, {"path", "/Download/*"}, {"status", 201}};
    testing::FakePhoneServer phone(testKey, "tok", {{"routes", json::array({created})}}, home_.path(),
                                   "127.0.0.2");
    const Bytes contents = pattern(c.fileSize);
    // Counts the questions asked. When cancelOnCall is 0 the test short-circuits and the count
    // stays at 0.
    int calls = 0;
    std::vector<std::int64_t> progress;
    const auto status = VeskHttpClient::putFile(
        "127.0.0.2", phone.port(), "/Download/x.bin", "tok", writeFile("x.bin", contents),
        static_cast<std::int64_t>(c.fileSize),
        [&] { return c.cancelOnCall != 0 && ++calls >= c.cancelOnCall; },
        [&](std::int64_t sent, std::int64_t total) {
            EXPECT_EQ(total, static_cast<std::int64_t>(c.fileSize));
            progress.push_back(sent);
        });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(progress, c.progress);
    // A cancelled upload reaches the log as well, because its head had already been sent.
    const auto log = phone.waitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    // The head promises the whole file even when the upload stops early. For the last row the
    // phone sees a content_length of 150'000 but a body_length of 131'072, and so marks the
    // request as incomplete.
    EXPECT_EQ(log[0]["content_length"], c.fileSize);
    EXPECT_EQ(log[0]["body_length"], c.bodyReceived);
    EXPECT_EQ(log[0]["complete"], c.cancelOnCall == 0);
}

INSTANTIATE_TEST_SUITE_P(VeskHttpClient, PutFile, ::testing::ValuesIn(putCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VeskHttpClientTest, PutFileOfAMissingFileGivesNothing) {
    EXPECT_EQ(VeskHttpClient::putFile("127.0.0.1", 9, "/Download/x", "tok", home_ / "missing", 1),
              std::nullopt);
}

}  // namespace
}  // namespace daverost
