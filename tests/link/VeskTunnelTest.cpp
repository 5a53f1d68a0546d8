/*
 * Checks the encrypted record stream of VeskTunnel from its handshake up to whole HTTP exchanges.
 * Most tests build a Wire, which puts the tunnel on one end of a socket pair and lets the test act
 * as the peer with its own key derivation, nonces and framing, so a mistake in the tunnel isn't
 * mirrored by the check. A table of edge cases covers lengths, counters and broken streams; the
 * tests after it cover threads, queued writes and batched reads. The last tests compare the tunnel
 * with the fake phone's separate implementation, first byte by byte and then over TCP in both
 * roles. Throughout, a record opens only with the counter of its place in its direction, which is
 * why the helpers take the counter as an argument.
 */
#include "link/VeskTunnel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>

#include "FakePhoneRunner.h"
#include "platform/Base64.h"
#include "platform/Crypto.h"
#include "platform/Socket.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

namespace crypto = platform::crypto;
using platform::UniqueFd;
using testing::fromHex;
using testing::toHex;

// The bytes run from 0xA0 to 0xBF and all differ, so a key that was cut short or reordered would
// derive a different session key.
const Bytes testKey = [] {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
    return key;
}();

// The first 4 bytes of the 12-byte nonce, the zero included. Both directions use the same session
// key and both count from 0, so the differing prefixes are what keeps a nonce from being used
// twice, which AES-GCM doesn't tolerate.
const Bytes c2sPrefix{'C', '2', 'S', 0};
const Bytes s2cPrefix{'S', '2', 'C', 0};

// The term i * 7 repeats every 256 bytes and i >> 11 tells later blocks apart. With seed 1, the
// first record of 65'536 bytes starts with 1 and the second with 33, so swapped records show. The
// seed sets whole buffers apart.
Bytes pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 11));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The prefix followed by the counter as 8 bytes, most significant first. Counter 258 ends in 01
// 02.
Bytes nonceFor(const Bytes& prefix, std::uint64_t counter) {
    Bytes nonce = prefix;
    for (int i = 7; i >= 0; --i) nonce.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
    return nonce;
}

// Big-endian, as on the wire. The largest valid length, 65'552, becomes 00 01 00 10.
Bytes lengthPrefix(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Our tunnel on one end of a socket pair; the test plays the peer, byte by byte, on the other.
struct Wire {
    // The role our tunnel plays; the test takes the other one.
    enum class Ours { client, server };

    // The tunnel is given the bare descriptor, so it must go first. Members are destroyed in
    // reverse order, which drops the tunnel while both sockets are still open.
    UniqueFd ours;
    UniqueFd peer;
    std::unique_ptr<VeskTunnel> tunnel;
    Bytes sessionKey;  // as the peer derives it with its own key
    Bytes peerSends;   // the peer's direction prefix
    // The prefix of the records our tunnel writes, which the peer needs to open them.
    Bytes peerReceives;

    // Carries out the handshake on a single thread. This works because the peer's bytes are queued
    // in the socket before our side blocks to read them. Passing a different peerKey gives two
    // ends that finish the handshake but disagree on the session key.
    explicit Wire(Ours role, const Bytes& ourKey = testKey, const Bytes& peerKey = testKey) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours.reset(fds[0]);
        peer.reset(fds[1]);
        // Both ends get a limit, so a test whose bytes don't come fails after 5 seconds instead of
        // hanging.
        platform::setSocketTimeouts(ours.get(), std::chrono::seconds(5), std::chrono::seconds(5));
        platform::setSocketTimeouts(peer.get(), std::chrono::seconds(5), std::chrono::seconds(5));
        // Fixed salts for the peer, with a different seed for each role. The tunnel's own salt is
        // read from the wire below.
        const Bytes peerSalt = pattern(12, role == Ours::client ? 0x51 : 0x31);
        Bytes clientSalt, serverSalt;
        if (role == Ours::client) {
            serverSalt = peerSalt;
            send(serverSalt);  // queued before our handshake asks for it
            tunnel = VeskTunnel::connect(ours.get(), ourKey);
            // The client's hello is 16 bytes: the 4 of "VESK" and a 12-byte salt.
            const Bytes hello = read(16);
            EXPECT_EQ(Bytes(hello.begin(), hello.begin() + 4), toBytes("VESK"));
            clientSalt.assign(hello.begin() + 4, hello.end());
            peerSends = s2cPrefix;
            peerReceives = c2sPrefix;
        } else {
            clientSalt = peerSalt;
            send(concat({toBytes("VESK"), clientSalt}));
            // acceptAfterMagic expects the magic to be gone already. Left in the stream, its 4
            // bytes would be taken as the start of the client's salt.
            EXPECT_EQ(VeskTunnel::readRawExact(ours.get(), 4), toBytes("VESK"));
            tunnel = VeskTunnel::acceptAfterMagic(ours.get(), ourKey);
            serverSalt = read(12);
            peerSends = c2sPrefix;
            peerReceives = s2cPrefix;
        }
        EXPECT_TRUE(tunnel);
        // The session key is SHA-256 over key, client salt and server salt, in this order for both
        // roles. Swapping the salts for one role would give the two ends different keys.
        const auto digest = crypto::sha256(concat({peerKey, clientSalt, serverSalt}));
        sessionKey.assign(digest.begin(), digest.end());
    }

    // ASSERT_TRUE may be used here because the function returns void. It leaves only send, and the
    // calling test goes on.
    void send(const Bytes& bytes) { ASSERT_TRUE(platform::writeAll(peer.get(), bytes)); }
    // Blocks until count bytes have come, or records a failure and returns the buffer as it is.
    // Ask only for bytes the tunnel must send.
    Bytes read(std::size_t count) {
        Bytes bytes(count);
        EXPECT_TRUE(platform::readExactly(peer.get(), bytes.data(), count)) << "wanted " << count << " bytes";
        return bytes;
    }
    // True only for an open and empty socket. A closed one gives 0 and pending data gives 1, and
    // neither counts. A pending byte is taken from the stream, so use this as a last check.
    bool peerHasNothingToRead() {
        std::uint8_t byte;
        return ::recv(peer.get(), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }

    // A record as the peer seals it, length prefix included.
    Bytes record(std::uint64_t counter, const Bytes& plaintext) const {
        // Sealing appends a 16-byte tag, so 5 bytes of text become a length of 21 and 25 bytes on
        // the wire. The counter is the caller's choice, which lets tests replay, reorder or skip
        // records.
        const auto sealed =
            crypto::seal(crypto::Aead::aes256Gcm, sessionKey, nonceFor(peerSends, counter), plaintext);
        return concat({lengthPrefix(static_cast<std::uint32_t>(sealed->size())), *sealed});
    }
    // Reads one record of ours and returns L and the plaintext opened with `counter` (nothing
    // when it does not open).
    std::pair<std::uint32_t, std::optional<Bytes>> readRecord(std::uint64_t counter,
                                                              const Bytes& prefix = {}) {
        // Takes the length from the wire before the body, so a wrong length shows in the returned
        // value. A record that doesn't open is returned as nothing and isn't a failure here,
        // because some tests expect just that.
        const Bytes head = read(4);
        const std::uint32_t length =
            (std::uint32_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        const Bytes body = read(length);
        // Without an explicit prefix the record is opened as one that our tunnel wrote.
        return {length, crypto::open(crypto::Aead::aes256Gcm, sessionKey,
                                     nonceFor(prefix.empty() ? peerReceives : prefix, counter), body)};
    }
};

struct EdgeCase {
    const char* name;
    std::function<void()> run;
};
void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.name;
}

// The peer's key in the case where the two ends disagree.
const Bytes otherKey = pattern(32, 0x77);

const EdgeCase edgeCases[] = {
    {"Write65536IsOneFullRecord",
     [] {
         Wire w(Wire::Ours::client);
         const Bytes data = pattern(65536);
         // The writer runs on its own thread because a record of this size may not fit the
         // socket's buffer. writeAll would then block until the peer reads, which is this thread's
         // job.
         auto written = std::async(std::launch::async, [&] { return w.tunnel->writeAll(data); });
         const auto [length, plaintext] = w.readRecord(0);
         EXPECT_TRUE(written.get());
         // 65'536 bytes of text and the 16-byte tag.
         EXPECT_EQ(length, 65552u);
         EXPECT_EQ(plaintext, data);
         EXPECT_TRUE(w.peerHasNothingToRead());
     }},
    {"Write65537IsTwoRecordsWithCounters0And1",
     [] {
         Wire w(Wire::Ours::client);
         const Bytes data = pattern(65537);
         auto written = std::async(std::launch::async, [&] { return w.tunnel->writeAll(data); });
         const auto [first, firstPlaintext] = w.readRecord(0);
         const auto [second, secondPlaintext] = w.readRecord(1);
         EXPECT_TRUE(written.get());
         EXPECT_EQ(first, 65552u);
         EXPECT_EQ(firstPlaintext, Bytes(data.begin(), data.begin() + 65536));
         // The one byte left over gets a record of its own: 1 + 16 = 17. A record can't grow past
         // 65'536 bytes of text to take it in.
         EXPECT_EQ(second, 17u);
         EXPECT_EQ(secondPlaintext, Bytes{data.back()});
         EXPECT_TRUE(w.peerHasNothingToRead());
     }},
    {"LongWriteIsConsecutiveFullRecords",
     [] {
         Wire w(Wire::Ours::client);
         // Makes 21 records, with counters 0 to 20. The last holds 5 bytes and so has a length of
         // 21.
         const Bytes data = pattern(20 * 65536 + 5);
         auto written = std::async(std::launch::async, [&] { return w.tunnel->writeAll(data); });
         for (std::uint64_t i = 0; i <= 20; ++i) {
             const auto [length, plaintext] = w.readRecord(i);
             const std::size_t start = i * 65536, size = std::min<std::size_t>(65536, data.size() - start);
             EXPECT_EQ(length, size + 16) << "record " << i;
             EXPECT_TRUE(plaintext == Bytes(data.begin() + start, data.begin() + start + size))
                 << "record " << i;
         }
         EXPECT_TRUE(written.get());
         EXPECT_TRUE(w.peerHasNothingToRead());
     }},
    {"EmptyWriteSendsNothing",
     [] {
         Wire w(Wire::Ours::client);
         EXPECT_TRUE(w.tunnel->writeAll(Bytes{}));
         // A null pointer is allowed when the size is 0.
         EXPECT_TRUE(w.tunnel->writeAllBuffer(nullptr, 0));
         EXPECT_TRUE(w.peerHasNothingToRead());
         // The counter did not move either.
         ASSERT_TRUE(w.tunnel->writeAll(toBytes("x")));
         // Opening with counter 0 is the proof. Had the empty writes used up a number, this record
         // would have been sealed with a later one and wouldn't open.
         EXPECT_EQ(w.readRecord(0).second, toBytes("x"));
     }},
    {"RecordOfLength16IsAnEmptyPlaintext",
     [] {
         Wire w(Wire::Ours::client);
         // A record of nothing but its tag is valid. It must come out as an empty value, distinct
         // from the nothing that means failure, and reading must go on with the next record.
         w.send(concat({w.record(0, {}), w.record(1, toBytes("after"))}));
         EXPECT_EQ(w.tunnel->readChunk(), Bytes{});
         EXPECT_EQ(w.tunnel->readChunk(), toBytes("after"));
     }},
    {"LargestRecordIsAccepted",
     [] {
         Wire w(Wire::Ours::server);
         const Bytes data = pattern(65536, 9);
         // Sent from another thread, since the whole record may not fit the socket's buffer before
         // our side starts to read.
         auto sent = std::async(std::launch::async, [&] { w.send(w.record(0, data)); });
         EXPECT_EQ(w.tunnel->readChunk(), data);
         sent.get();
     }},
    {"Length15IsRejectedWithTheBodyUnread",
     [] {
         Wire w(Wire::Ours::client);
         const Bytes body = pattern(15, 3);
         // 15 is one less than the tag alone, so no valid record can have this length.
         w.send(concat({lengthPrefix(15), body}));
         EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
         // Reading the same 15 bytes from the raw socket shows that the length alone was enough
         // for the refusal and that nothing behind it was consumed.
         EXPECT_EQ(VeskTunnel::readRawExact(w.ours.get(), 15), body);
     }},
    {"Length65553IsRejectedWithTheBodyUnread",
     [] {
         Wire w(Wire::Ours::client);
         const Bytes body = pattern(100, 4);
         // 65'553 is one above the largest record. Just 100 bytes follow, so a tunnel that tried
         // to read the announced length would wait for the time-out; refused by its length, the
         // record leaves all 100 in the socket.
         w.send(concat({lengthPrefix(65553), body}));
         EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
         EXPECT_EQ(VeskTunnel::readRawExact(w.ours.get(), 100), body);
     }},
    {"WrongKeyCompletesHandshakeButNoRecordOpens",
     [] {
         // The handshake exchanges salts and no proof of the key, so a mismatch first shows when a
         // record's tag is checked. Both directions are tried, as each end opens the other's
         // records.
         Wire w(Wire::Ours::client, testKey, otherKey);
         w.send(w.record(0, toBytes("hello")));
         EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
         ASSERT_TRUE(w.tunnel->writeAll(toBytes("hello")));
         EXPECT_EQ(w.readRecord(0).second, std::nullopt);
     }},
    {"ReplayedRecordFails",
     [] {
         Wire w(Wire::Ours::server);
         const Bytes first = w.record(0, toBytes("pay 10"));
         // The second copy was sealed with counter 0 but is opened with counter 1, so its tag
         // doesn't match.
         w.send(concat({first, first}));
         EXPECT_EQ(w.tunnel->readChunk(), toBytes("pay 10"));
         EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
     }},
    {"ReorderedRecordsFailAndUseUpTheirCounters",
     [] {
         Wire w(Wire::Ours::server);
         // The reader counts 0, 1, 2 whatever arrives. The record sealed with 1 is tried with 0
         // and fails, the one sealed with 0 is tried with 1 and fails, and the third is tried with
         // 2 and opens. If a failure didn't advance the counter, the third would fail as well.
         w.send(concat({w.record(1, toBytes("b")), w.record(0, toBytes("a")), w.record(2, toBytes("c"))}));
         EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
         EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
         EXPECT_EQ(w.tunnel->readChunk(), toBytes("c"));
     }},
    {"EndOfStreamInsideARecordGivesNothing",
     [] {
         Wire w(Wire::Ours::client);
         const Bytes whole = w.record(0, toBytes("cut short"));
         // The whole record takes 4 + 9 + 16 = 29 bytes. The first 10 are the length and 6 of the
         // 25 bytes it announces.
         w.send(Bytes(whole.begin(), whole.begin() + 10));
         ::shutdown(w.peer.get(), SHUT_WR);
         EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
     }},
    {"PeerClosingAfter10Of16HandshakeBytesFailsTheServer",
     [] {
         // Built by hand because a Wire always completes its handshake. The 10 bytes are the magic
         // and 6 of the 12 salt bytes.
         int fds[2];
         ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
         UniqueFd ours(fds[0]), peer(fds[1]);
         const Bytes hello = concat({toBytes("VESK"), pattern(12)});
         ASSERT_TRUE(platform::writeAll(peer.get(), hello.data(), 10));
         peer.reset();
         ASSERT_EQ(VeskTunnel::readRawExact(ours.get(), 4), toBytes("VESK"));
         EXPECT_EQ(VeskTunnel::acceptAfterMagic(ours.get(), testKey), nullptr);
     }},
    {"PeerClosingBeforeTheWholeServerSaltFailsTheClient",
     [] {
         int fds[2];
         ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
         UniqueFd ours(fds[0]), peer(fds[1]);
         // 5 of the 12 salt bytes. Only the peer's sending side is shut afterwards, so our hello
         // can still be written and the failure comes from reading the salt.
         ASSERT_TRUE(platform::writeAll(peer.get(), pattern(5)));
         ::shutdown(peer.get(), SHUT_WR);
         EXPECT_EQ(VeskTunnel::connect(ours.get(), testKey), nullptr);
     }},
    {"FirstNoncesAreTheDirectionPrefixAndZero",
     [] {
         // Written out as bytes instead of built with nonceFor, so the first nonces are pinned
         // without relying on the helper the other tests share.
         const Bytes clientFirst{0x43, 0x32, 0x53, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
         const Bytes serverFirst{0x53, 0x32, 0x43, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
         for (const auto role : {Wire::Ours::client, Wire::Ours::server}) {
             Wire w(role);
             const Bytes ourFirst = role == Wire::Ours::client ? clientFirst : serverFirst;
             const Bytes theirFirst = role == Wire::Ours::client ? serverFirst : clientFirst;
             ASSERT_TRUE(w.tunnel->writeAll(toBytes("first")));
             const Bytes head = w.read(4);
             const auto opened =
                 crypto::open(crypto::Aead::aes256Gcm, w.sessionKey, ourFirst, w.read(head[3]));
             EXPECT_EQ(opened, toBytes("first"));
             const auto sealed =
                 crypto::seal(crypto::Aead::aes256Gcm, w.sessionKey, theirFirst, toBytes("back"));
             w.send(concat({lengthPrefix(static_cast<std::uint32_t>(sealed->size())), *sealed}));
             EXPECT_EQ(w.tunnel->readChunk(), toBytes("back"));
         }
     }},
};

// The test body only runs its row. An ASSERT inside a row leaves that row's function, which also
// ends the test since nothing follows it.
class TunnelEdgeCase : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(TunnelEdgeCase, Behaves) {
    GetParam().run();
}

INSTANTIATE_TEST_SUITE_P(VeskTunnel, TunnelEdgeCase, ::testing::ValuesIn(edgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VeskTunnelConcurrency, WritersStayContiguousWhileAReaderRuns) {
    Wire w(Wire::Ours::client);
    // Neither size is a multiple of 65'536, so each write takes several records and ends in a
    // short one. The letters show whose bytes a record holds.
    const Bytes a(200'000, 'A'), b(150'000, 'B');
    // The peer sends records for our reader while two writers compete for the write side.
    auto peerWriter = std::async(std::launch::async, [&] {
        for (std::uint64_t i = 0; i < 40; ++i)
            w.send(w.record(i, pattern(30'000, static_cast<std::uint8_t>(i))));
    });
    // Reports a mismatch through its result, so the check itself is made on the test's own thread.
    auto reader = std::async(std::launch::async, [&] {
        for (std::uint64_t i = 0; i < 40; ++i)
            if (w.tunnel->readChunk() != pattern(30'000, static_cast<std::uint8_t>(i))) return false;
        return true;
    });
    auto writerA = std::async(std::launch::async, [&] { return w.tunnel->writeAll(a); });
    auto writerB = std::async(std::launch::async, [&] { return w.tunnel->writeAll(b); });
    Bytes stream;
    // This thread is the peer that drains both writers. The counter runs on across them, since the
    // two share one write side, and the loop ends at 350'000 bytes.
    for (std::uint64_t i = 0; stream.size() < a.size() + b.size(); ++i) {
        auto [length, plaintext] = w.readRecord(i);
        ASSERT_TRUE(plaintext) << "record " << i;
        stream.insert(stream.end(), plaintext->begin(), plaintext->end());
    }
    EXPECT_TRUE(writerA.get());
    EXPECT_TRUE(writerB.get());
    peerWriter.get();
    EXPECT_TRUE(reader.get());
    // Which writer goes first is open, but one write has to be complete before the other's first
    // record. If the two alternated, the stream would match neither order.
    const Bytes aThenB = concat({a, b}), bThenA = concat({b, a});
    EXPECT_TRUE(stream == aThenB || stream == bThenA) << "records of two writers interleaved";
}

// Many small records in one burst, then full ones: the reader takes whatever has arrived in one
// receive and opens runs of records together, so a burst longer than one run must still come
// out whole and in order.
TEST(VeskTunnelBurst, ManySmallRecordsThenLargeOnesComeOutInOrder) {
    Wire w(Wire::Ours::server);
    std::vector<Bytes> sent;
    // Sizes from 1 to 40 bytes. With 20 bytes of length and tag each, all 40 records take just
    // 1'620 bytes, so a single receive can hold many of them.
    for (std::size_t i = 0; i < 40; ++i) sent.push_back(pattern(1 + i, static_cast<std::uint8_t>(i)));
    for (std::size_t i = 0; i < 20; ++i) sent.push_back(pattern(65'536, static_cast<std::uint8_t>(100 + i)));
    Bytes burst;
    for (std::uint64_t i = 0; i < sent.size(); ++i) {
        const Bytes record = w.record(i, sent[i]);
        burst.insert(burst.end(), record.begin(), record.end());
    }
    // The burst is well over a megabyte, so it is sent from another thread while this one reads.
    auto peer = std::async(std::launch::async, [&] { w.send(burst); });
    for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(w.tunnel->readChunk(), sent[i]) << "record " << i;
    peer.get();
}

// Queued large writes leave behind the caller; a small write after them, and a flush, must still
// find every record on the wire in order, numbered without a gap.
TEST(VeskTunnelPipeline, QueuedWritesThenASmallOneArriveInOrder) {
    Wire w(Wire::Ours::client);
    std::vector<Bytes> writes;
    // Sizes from 300'000 to 650'005 bytes, none a multiple of 65'536, so every queued write ends
    // in a short record that the next write must not be merged into or overtake.
    for (std::size_t i = 0; i < 6; ++i)
        writes.push_back(pattern(300'000 + 70'001 * i, static_cast<std::uint8_t>(i)));
    writes.push_back(toBytes("tail"));
    const Bytes expected = [&] {
        Bytes all;
        for (const auto& write : writes) all.insert(all.end(), write.begin(), write.end());
        return all;
    }();
    // The buffers in writes stay alive and unchanged until the writer has returned, so the
    // pointers given to queueWrite remain valid however late the bytes are sealed.
    auto writer = std::async(std::launch::async, [&] {
        for (std::size_t i = 0; i + 1 < writes.size(); ++i)
            if (!w.tunnel->queueWrite(writes[i].data(), writes[i].size())) return false;
        // The small write goes through writeAll while large ones may still be queued. It has to
        // wait its turn, and the flush then reports whether everything got out.
        return w.tunnel->writeAll(writes.back()) && w.tunnel->flushWrites();
    });
    Bytes stream;
    // A record sealed out of turn or with a skipped number wouldn't open with i, so both order and
    // numbering are checked here.
    for (std::uint64_t i = 0; stream.size() < expected.size(); ++i) {
        auto [length, plaintext] = w.readRecord(i);
        ASSERT_TRUE(plaintext) << "record " << i;
        stream.insert(stream.end(), plaintext->begin(), plaintext->end());
    }
    EXPECT_TRUE(writer.get());
    EXPECT_TRUE(stream == expected);
    EXPECT_TRUE(w.peerHasNothingToRead());
}

// A peer that stops reading: a queued write can't finish, and cutting the socket must make the
// writer fail rather than hang or report success.
TEST(VeskTunnelPipeline, AWriteIntoACutSocketFails) {
    Wire w(Wire::Ours::client);
    // Longer than the 5 seconds a Wire sets, so that a send time-out can't be what ends the
    // blocked write.
    platform::setSocketTimeouts(w.ours.get(), std::chrono::seconds(30), std::chrono::seconds(30));
    // 8 MiB, far more than the socket is expected to buffer while nobody reads.
    const Bytes big = pattern(8 << 20);
    auto writer = std::async(std::launch::async, [&] {
        return w.tunnel->queueWrite(big.data(), big.size()) && w.tunnel->flushWrites();
    });
    // Still running after 300 ms means the writer really is stuck when the socket is cut.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ::shutdown(w.ours.get(), SHUT_RDWR);
    EXPECT_FALSE(writer.get());
    // The failure lasts: a later write must not report success on a stream that has lost records.
    EXPECT_FALSE(w.tunnel->writeAll(toBytes("after")));
}

// Records of every size, more of them than the reader holds at once, some cut across its buffer
// boundaries: opened straight into one buffer they must come out whole and in order.
TEST(VeskTunnelPipeline, ReadAvailableTakesALongStreamWhole) {
    Wire w(Wire::Ours::server);
    Bytes stream, expected;
    for (std::uint64_t i = 0; i < 120; ++i) {
        // Every third record is full and the others vary: record 1 has 7'919 bytes and record 10
        // has 13'654. The record ends thus fall at changing places in the reader's buffer.
        const std::size_t size = i % 3 == 0 ? 65'536 : (i * 7'919) % 65'536;
        const Bytes plaintext = pattern(size, static_cast<std::uint8_t>(i));
        const Bytes record = w.record(i, plaintext);
        stream.insert(stream.end(), record.begin(), record.end());
        expected.insert(expected.end(), plaintext.begin(), plaintext.end());
    }
    auto peer = std::async(std::launch::async, [&] {
        // Uneven pieces, so records straddle receives.
        for (std::size_t at = 0; at < stream.size(); at += 100'003)
            w.send(
                Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + 100'003))));
    });
    // Has room for four full records, 262'144 bytes, but not for a fifth, so the stream must be
    // handed over in many calls.
    Bytes received, buffer(300'000);
    while (received.size() < expected.size()) {
        // Returns how many bytes of text were put at the start of the buffer. That may be several
        // records at once, so the test relies on the total and not on the number of calls.
        const auto n = w.tunnel->readAvailable(buffer.data(), buffer.size());
        ASSERT_TRUE(n) << "after " << received.size() << " bytes";
        received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    peer.get();
    EXPECT_TRUE(received == expected);
}

// Records that open are handed out before one that doesn't; the failure comes next, and nothing
// of the failed record is left readable in the buffer.
TEST(VeskTunnelPipeline, ReadAvailableHandsOutGoodRecordsBeforeAFailure) {
    Wire w(Wire::Ours::server);
    Bytes forged = w.record(2, toBytes("forged!"));
    // Flips one bit of the tag and leaves the encrypted text alone. The text would decrypt
    // correctly, so the tag check is what must hold it back.
    forged.back() ^= 1;
    w.send(concat(
        {w.record(0, toBytes("one")), w.record(1, toBytes("two")), forged, w.record(3, toBytes("four"))}));
    Bytes buffer(65'536, 0);
    const Bytes forgedText = toBytes("forged!");
    // The buffer starts zeroed and the forged text is in no other record, so finding it means that
    // unauthenticated text was left behind.
    auto leftInBuffer = [&] {
        return std::search(buffer.begin(), buffer.end(), forgedText.begin(), forgedText.end()) !=
               buffer.end();
    };
    Bytes first;
    // The two good records may come in one call or in two, depending on what has arrived, so
    // collect until all 6 bytes are there.
    while (first.size() < 6) {
        const auto n = w.tunnel->readAvailable(buffer.data(), buffer.size());
        ASSERT_TRUE(n);
        first.insert(first.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_EQ(first, toBytes("onetwo"));
    EXPECT_FALSE(w.tunnel->readAvailable(buffer.data(), buffer.size()));
    EXPECT_FALSE(leftInBuffer());
    // The forged record used up counter 2, so the one behind it, sealed with 3, still opens. The
    // failure is reported once and doesn't end the stream.
    const auto after = w.tunnel->readAvailable(buffer.data(), buffer.size());
    ASSERT_TRUE(after);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*after)), toBytes("four"));
}

// Full records arriving together are opened two at a time, half on a second core: a forged one
// anywhere in such a run must still cut the stream exactly there, with the records before it
// handed out, nothing of it left in the buffer, and the one behind it next.
class ForgedInARun : public ::testing::TestWithParam<std::size_t> {};

// Runs with the forged record at each of the four positions, so it falls into either half of a
// pair and into the first as well as the second pair.
TEST_P(ForgedInARun, HandsOutWhatCameBeforeIt) {
    const std::size_t forgedAt = GetParam();
    constexpr std::size_t records = 4;
    Wire w(Wire::Ours::server);
    const int roomForTheRun = 1 << 20;  // the kernel may give less; then the run arrives in pieces
    ::setsockopt(w.peer.get(), SOL_SOCKET, SO_SNDBUF, &roomForTheRun, sizeof roomForTheRun);
    std::vector<Bytes> plaintexts;
    Bytes run;
    for (std::size_t i = 0; i < records; ++i) {
        plaintexts.emplace_back(65'536);  // random, so no record's bytes turn up inside another's
        ASSERT_TRUE(crypto::randomBytes(plaintexts.back().data(), plaintexts.back().size()));
        // Record i is sealed with counter i, and only the forged one has a bit of its tag flipped.
        Bytes record = w.record(i, plaintexts[i]);
        if (i == forgedAt) record.back() ^= 1;
        run.insert(run.end(), record.begin(), record.end());
    }
    auto peer = std::async(std::launch::async, [&] { w.send(run); });
    peer.wait_for(std::chrono::seconds(5));  // whole in the socket before the first read, if it fits
    // The first 64 bytes are enough to recognise the forged record's text, since random data won't
    // repeat them by chance.
    const Bytes forgedText(plaintexts[forgedAt].begin(), plaintexts[forgedAt].begin() + 64);
    // Room for all four texts, so the size of the buffer isn't what splits the run.
    Bytes buffer(records * 65'536, 0);
    Bytes before;
    // Reads up to the forged record, in as many calls as it takes. With forgedAt 0 the loop is
    // skipped and the very first read must fail.
    while (before.size() < forgedAt * 65'536) {
        const auto n = w.tunnel->readAvailable(buffer.data(), buffer.size());
        ASSERT_TRUE(n) << "after " << before.size() << " bytes";
        before.insert(before.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    Bytes expected;
    for (std::size_t i = 0; i < forgedAt; ++i)
        expected.insert(expected.end(), plaintexts[i].begin(), plaintexts[i].end());
    EXPECT_TRUE(before == expected);
    EXPECT_FALSE(w.tunnel->readAvailable(buffer.data(), buffer.size()));
    EXPECT_EQ(std::search(buffer.begin(), buffer.end(), forgedText.begin(), forgedText.end()), buffer.end());
    // The last position has no record behind it, and another read would just wait for the
    // time-out.
    if (forgedAt + 1 < records) {
        const auto next = w.tunnel->readAvailable(buffer.data(), buffer.size());
        ASSERT_TRUE(next);
        // The call may hand out further records too, so only the first 65'536 bytes are compared.
        ASSERT_GE(*next, 65'536u);
        EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + 65'536) == plaintexts[forgedAt + 1]);
    }
    peer.get();
}

INSTANTIATE_TEST_SUITE_P(VeskTunnelPipeline, ForgedInARun, ::testing::Values(0, 1, 2, 3));

// A read on a quiet socket ends at the socket's receive time-out; a record that comes later is
// still read whole. Dropping a tunnel whose reader waits on a quiet socket doesn't hang.
TEST(VeskTunnelPipeline, QuietSocketTimesOutThenReadsOnAndStopsPromptly) {
    Wire w(Wire::Ours::server);
    platform::setSocketTimeouts(w.ours.get(), std::chrono::milliseconds(200), std::chrono::seconds(5));
    // Nothing is on its way, so this ends after about 200 ms.
    EXPECT_EQ(w.tunnel->readChunk(), std::nullopt);
    w.send(w.record(0, toBytes("late")));
    // The time-out must not use up a counter: the late record is sealed with 0 and has to open.
    EXPECT_EQ(w.tunnel->readChunk(), toBytes("late"));
    // A receive time-out of 0 means none on a socket, so a reader that waits now would wait for
    // good unless dropping the tunnel stops it.
    platform::setSocketTimeouts(w.ours.get(), std::chrono::milliseconds(0), std::chrono::seconds(5));
    auto dropped = std::async(std::launch::async, [&] { w.tunnel.reset(); });
    // The generous bound tells a hang from a slow machine.
    EXPECT_EQ(dropped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// Known answers from the fake phone's own implementation, fed with the salts of this run.
class TunnelKnownAnswer : public ::testing::TestWithParam<Wire::Ours> {};

// Our salt is random, so fixed vectors can't be used. The handshake runs first, then the fake
// phone computes its answers from both salts of this run, and the derivation, the hello and the
// records are compared with them.
TEST_P(TunnelKnownAnswer, MatchesTheFakePhonesDerivationAndRecords) {
    const Bytes psk = pattern(32, 0x10);
    const bool client = GetParam() == Wire::Ours::client;
    // The Wire derives the key with SHA-256 itself; the vectors check it independently.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    UniqueFd ours(fds[0]), peer(fds[1]);
    platform::setSocketTimeouts(peer.get(), std::chrono::seconds(5), std::chrono::seconds(5));
    const Bytes peerSalt = pattern(12, 0x60);
    // Only the client sends the magic, so its 16 bytes are kept in hello and the salt is taken
    // from behind the first 4. The server's reply is the bare salt.
    Bytes hello(16), ourSalt(12);
    std::unique_ptr<VeskTunnel> tunnel;
    if (client) {
        // The server salt must be in the socket before connect is called, because connect blocks
        // for it on this same thread.
        ASSERT_TRUE(platform::writeAll(peer.get(), peerSalt));
        tunnel = VeskTunnel::connect(ours.get(), psk);
        ASSERT_TRUE(platform::readExactly(peer.get(), hello.data(), hello.size()));
        ourSalt.assign(hello.begin() + 4, hello.end());
    } else {
        ASSERT_TRUE(platform::writeAll(peer.get(), concat({toBytes("VESK"), peerSalt})));
        ASSERT_EQ(VeskTunnel::readRawExact(ours.get(), 4), toBytes("VESK"));
        tunnel = VeskTunnel::acceptAfterMagic(ours.get(), psk);
        ASSERT_TRUE(platform::readExactly(peer.get(), ourSalt.data(), ourSalt.size()));
    }
    ASSERT_TRUE(tunnel);
    // The derivation wants the salts by role and not by owner, so they are sorted here once for
    // both variants.
    const Bytes& clientSalt = client ? ourSalt : peerSalt;
    const Bytes& serverSalt = client ? peerSalt : ourSalt;
    const Bytes c2s = toBytes("POST /mirel-api/clipboard HTTP/1.1\r\n\r\n");
    const Bytes s2c = toBytes("HTTP/1.1 200 OK\r\n\r\n");
    // All byte strings except the key are passed as hex, and the answers come back as hex.
    const auto vectors = testing::runFakePhone({"vectors", "--psk", platform::base64Encode(psk),
                                                "--client-salt", toHex(clientSalt), "--server-salt",
                                                toHex(serverSalt), "--c2s", toHex(c2s), "--s2c", toHex(s2c)});
    ASSERT_TRUE(vectors.is_object()) << vectors.dump();

    VeskTunnel::Salt clientArray, serverArray;
    std::copy(clientSalt.begin(), clientSalt.end(), clientArray.begin());
    std::copy(serverSalt.begin(), serverSalt.end(), serverArray.begin());
    const auto sessionKey = VeskTunnel::deriveSessionKey(psk, clientArray, serverArray);
    EXPECT_EQ(toHex(sessionKey.data(), sessionKey.size()), vectors["session_key"]);
    if (client) {
        EXPECT_EQ(toHex(hello), vectors["client_hello"]);
    }

    // What we send must be the phone's record byte for byte; what it sends must open.
    const Bytes& ourPlaintext = client ? c2s : s2c;
    const std::string ourRecord0 = client ? vectors["c2s_record_0"] : vectors["s2c_record_0"];
    ASSERT_TRUE(tunnel->writeAll(ourPlaintext));
    // Two hex digits stand for one byte, so the expected record says how many bytes to read from
    // the wire.
    Bytes wire(ourRecord0.size() / 2);
    ASSERT_TRUE(platform::readExactly(peer.get(), wire.data(), wire.size()));
    EXPECT_EQ(toHex(wire), ourRecord0);
    if (client) {
        // The same text again, so the one difference from the first record is the counter. It
        // shows that the second nonce really uses 1.
        ASSERT_TRUE(tunnel->writeAll(c2s));
        ASSERT_TRUE(platform::readExactly(peer.get(), wire.data(), wire.size()));
        EXPECT_EQ(toHex(wire), vectors["c2s_record_1"]);
    }
    const std::string theirRecord0 = client ? vectors["s2c_record_0"] : vectors["c2s_record_0"];
    ASSERT_TRUE(platform::writeAll(peer.get(), fromHex(theirRecord0)));
    EXPECT_EQ(tunnel->readChunk(), client ? s2c : c2s);
}

INSTANTIATE_TEST_SUITE_P(VeskTunnel, TunnelKnownAnswer,
                         ::testing::Values(Wire::Ours::client, Wire::Ours::server), [](const auto& info) {
                             return info.param == Wire::Ours::client ? "Client" : "Server";
                         });

// Reads one HTTP request (head and a Content-Length body) from the tunnel.
std::optional<std::pair<std::string, Bytes>> readRequest(VeskTunnel& tunnel) {
    // Collects records until the head and the announced body are complete. Record borders carry no
    // meaning here, so the head is searched for again after each chunk. Without a Content-Length
    // the body counts as 0 bytes. Nothing is returned if the stream ends first.
    Bytes all;
    for (;;) {
        const std::string text = toString(all);
        const auto headEnd = text.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const auto at = text.find("Content-Length: ");
            // 16 is the length of "Content-Length: ", so the number starts right behind it.
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
            // The body starts 4 bytes after headEnd, behind the blank line's \r\n\r\n.
            if (all.size() >= headEnd + 4 + length)
                return std::make_pair(text.substr(0, headEnd + 4),
                                      Bytes(all.begin() + headEnd + 4, all.end()));
        }
        auto chunk = tunnel.readChunk();
        if (!chunk) return std::nullopt;
        all.insert(all.end(), chunk->begin(), chunk->end());
    }
}

TEST(VeskTunnelInterop, OurClientAgainstTheFakePhonesServer) {
    testing::TemporaryHome home;
    const std::string replyBody(150'000, 'z');
    const nlohmann::json route = {{"method", "POST"}, {"path", "/bulk"}, {"body", replyBody}};
    testing::FakePhoneServer phone(testKey, "tok", {{"routes", nlohmann::json::array({route})}}, home.path());
    auto fd =
        platform::connectTcp("127.0.0.1", static_cast<std::uint16_t>(phone.port()), std::chrono::seconds(5));
    ASSERT_TRUE(fd);
    platform::setSocketTimeouts(fd.get(), std::chrono::seconds(10), std::chrono::seconds(10));
    auto tunnel = VeskTunnel::connect(fd.get(), testKey);
    ASSERT_TRUE(tunnel);
    // Larger than one record, as is the reply, so both directions have to split and join.
    const Bytes body = pattern(200'000, 5);
    const Bytes request =
        concat({toBytes("POST /bulk HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer tok\r\n"
                        "Content-Length: 200000\r\nConnection: close\r\n\r\n"),
                body});
    ASSERT_TRUE(tunnel->writeAll(request));
    ::shutdown(fd.get(), SHUT_WR);
    // Reads until the tunnel gives nothing, which the end of the stream and a failure have in
    // common. Comparing the whole body below is what shows that it wasn't a failure halfway.
    Bytes reply;
    while (auto chunk = tunnel->readChunk()) reply.insert(reply.end(), chunk->begin(), chunk->end());
    const std::string text = toString(reply);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // of the status line.
    EXPECT_EQ(text.rfind("HTTP/1.1 200 ", 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), replyBody);

    const auto log = phone.waitForLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["body_length"], 200'000);
    const auto digest = crypto::sha256(body);
    // The digest comes from the phone, so the body is compared as it was decrypted on the other
    // side.
    EXPECT_EQ(log[0]["body_sha256"], toHex(digest.data(), digest.size()));
}

TEST(VeskTunnelInterop, FakePhonesClientAgainstOurAcceptAfterMagic) {
    testing::TemporaryHome home;
    platform::TcpListener listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
    const Bytes requestBody = pattern(100'000, 8);
    const Bytes replyBody = pattern(140'000, 2);
    const auto bodyFile = home / "body.bin";
    std::ofstream(bodyFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(requestBody.data()),
               static_cast<std::streamsize>(requestBody.size()));

    // The accepting side runs on its own thread because runFakePhone doesn't return until the
    // phone's client is done, and that client waits for our reply.
    auto server = std::async(std::launch::async, [&]() -> std::optional<std::pair<std::string, Bytes>> {
        auto accepted = listener.accept();
        if (!accepted.fd) return std::nullopt;
        platform::setSocketTimeouts(accepted.fd.get(), std::chrono::seconds(10), std::chrono::seconds(10));
        // As the receiver does: the magic first, then the server handshake.
        if (VeskTunnel::readRawExact(accepted.fd.get(), 4) != toBytes("VESK")) return std::nullopt;
        auto tunnel = VeskTunnel::acceptAfterMagic(accepted.fd.get(), testKey);
        if (!tunnel) return std::nullopt;
        auto request = readRequest(*tunnel);
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(replyBody.size()) +
                                 "\r\nConnection: close\r\n\r\n";
        // Head and body go out in one write. The body crosses record borders, and the phone has to
        // join it again.
        tunnel->writeAll(concat({toBytes(head), replyBody}));
        platform::closeGracefully(std::move(accepted.fd));
        return request;
    });
    const auto result = testing::runFakePhone(
        {"call", "--port", std::to_string(listener.port()), "--psk", platform::base64Encode(testKey),
         "--token", "tok", "--path", "/upload", "--body-file", bodyFile.string(), "--timeout", "10"});
    // Collected after the client has finished. An empty result means that the accept, the
    // handshake or the reading of the request failed.
    const auto request = server.get();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->first.rfind("POST /upload HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(request->second, requestBody);
    ASSERT_TRUE(result.is_object());
    EXPECT_EQ(result["status"], 200);
    EXPECT_EQ(platform::base64Decode(result["body_base64"].get<std::string>()), replyBody);
}

}  // namespace
}  // namespace daverost
