// The tunnel's record reader on a socket pair, fed by a peer that follows a script taken from
// the input: records sealed in order, records with a wrong counter or key, and raw bytes.
// While the peer's records are in order, every one must open to its exact plaintext; the first
// out-of-order or foreign record must not open; nothing may crash or leak. The input's last byte
// picks the reader: record by record, or runs of records opened straight into a buffer (several
// cores at once for long runs) of a full or a tight size.

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "link/VeskTunnel.h"
#include "platform/Crypto.h"
#include "platform/Socket.h"

using namespace daverost;
namespace crypto = platform::crypto;

namespace {

const std::uint8_t psk[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::size_t streamLimit = 1 << 20;

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t number(int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = (value << 8) | byte();
        return value;
    }
    Bytes take(std::size_t count) {
        count = std::min(count, size_ - std::min(at_, size_));
        Bytes out(data_ + at_, data_ + at_ + count);
        at_ += count;
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void appendRecord(Bytes& stream, crypto::AeadCipher& cipher, std::uint64_t counter, const Bytes& plaintext) {
    std::uint8_t nonce[12] = {'S', '2', 'C', 0};
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    const auto length = static_cast<std::uint32_t>(plaintext.size() + 16);
    const std::size_t start = stream.size();
    stream.resize(start + 4 + length);
    std::uint8_t* record = stream.data() + start;
    record[0] = static_cast<std::uint8_t>(length >> 24);
    record[1] = static_cast<std::uint8_t>(length >> 16);
    record[2] = static_cast<std::uint8_t>(length >> 8);
    record[3] = static_cast<std::uint8_t>(length);
    if (!cipher.seal(nonce, plaintext.data(), plaintext.size(), record + 4, record + 4 + plaintext.size()))
        abort();
}

// One expected read: the plaintext of an in-order record, or a record that must not open.
struct Expected {
    bool opens;
    Bytes plaintext;
};

void readRecordByRecord(VeskTunnel& tunnel, int fd, const std::vector<Expected>& expected,
                        std::size_t streamSize) {
    Bytes chunk;
    for (const auto& want : expected) {
        const bool opened = tunnel.readChunkInto(chunk);
        if (opened != want.opens || (opened && chunk != want.plaintext)) abort();
        if (!opened && !chunk.empty()) abort();  // no unauthenticated bytes handed out
    }
    // Whatever follows must end without a crash: read on until the stream is exhausted, or as
    // often as it has length prefixes (once a length is refused, the reader stays at its end).
    for (std::size_t calls = 0; calls < streamSize / 4 + 2; ++calls) {
        if (tunnel.readChunkInto(chunk)) continue;
        if (!chunk.empty()) abort();  // no unauthenticated bytes handed out
        std::uint8_t next;
        if (::recv(fd, &next, 1, MSG_PEEK) <= 0) break;
    }
}

// Reads runs into one buffer until the first failure: exactly the in-order plaintext must come
// out before it (more only when nothing is known to fail, as raw bytes may happen to be empty).
void readRuns(VeskTunnel& tunnel, const std::vector<Expected>& expected, std::size_t streamSize,
              std::size_t capacity) {
    Bytes good;
    bool failureComes = false;
    for (const auto& want : expected) {
        if (!want.opens) {
            failureComes = true;
            break;
        }
        good.insert(good.end(), want.plaintext.begin(), want.plaintext.end());
    }
    Bytes buffer(capacity), received;
    while (const auto n = tunnel.readAvailable(buffer.data(), buffer.size())) {
        if (*n > capacity) abort();
        received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
        if (received.size() > streamSize) abort();  // more plaintext than the stream had bytes
    }
    if (received.size() < good.size() || !std::equal(good.begin(), good.end(), received.begin())) abort();
    if (failureComes && received.size() != good.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    platform::UniqueFd ours(fds[0]), peer(fds[1]);

    // Handshake with a fixed server salt queued in advance.
    VeskTunnel::Salt serverSalt{};
    for (std::size_t i = 0; i < serverSalt.size(); ++i) serverSalt[i] = static_cast<std::uint8_t>(0x80 + i);
    if (!platform::writeAll(peer.get(), serverSalt.data(), serverSalt.size())) abort();
    auto tunnel = VeskTunnel::connect(ours.get(), psk);
    if (!tunnel) abort();
    std::uint8_t hello[16];
    if (!platform::readExactly(peer.get(), hello, sizeof hello) || std::memcmp(hello, "VESK", 4) != 0)
        abort();
    VeskTunnel::Salt clientSalt;
    std::memcpy(clientSalt.data(), hello + 4, clientSalt.size());
    const auto key = VeskTunnel::deriveSessionKey(psk, clientSalt, serverSalt);
    crypto::AeadCipher cipher(crypto::Aead::aes256Gcm, key.data());
    std::uint8_t wrongKey[32];
    std::memcpy(wrongKey, key.data(), sizeof wrongKey);
    wrongKey[0] ^= 1;
    crypto::AeadCipher wrongCipher(crypto::Aead::aes256Gcm, wrongKey);

    // The peer's stream, and what our reader must make of it while it is still in step.
    Input input(data, size);
    Bytes stream;
    std::vector<Expected> expected;
    bool inStep = true;
    std::uint64_t counter = 0;
    while (!input.empty() && stream.size() < streamLimit) {
        const std::uint8_t op = input.byte() % 5;
        if (op == 0 || op == 1) {  // in order; op 1 makes a large pattern plaintext
            Bytes plaintext =
                op == 0 ? input.take(input.byte()) : Bytes(input.number(3) % 65537, input.byte());
            appendRecord(stream, cipher, counter++, plaintext);
            if (inStep) expected.push_back({true, std::move(plaintext)});
        } else if (op == 2) {  // replayed or skipped counter
            std::uint64_t other = input.byte();
            if (other == counter) ++other;
            appendRecord(stream, cipher, other, input.take(input.byte() % 64));
            ++counter;  // our reader uses up its counter value on a failed record too
            if (inStep) expected.push_back({false, {}});
            inStep = false;
        } else if (op == 3) {  // sealed with another key
            appendRecord(stream, wrongCipher, counter++, input.take(input.byte() % 64));
            if (inStep) expected.push_back({false, {}});
            inStep = false;
        } else {  // raw bytes: a stray length prefix, a cut record, garbage
            const Bytes raw = input.take(input.byte());
            stream.insert(stream.end(), raw.begin(), raw.end());
            inStep = false;
        }
    }

    std::thread writer([&] {
        platform::writeAll(peer.get(), stream.data(), stream.size());
        ::shutdown(peer.get(), SHUT_WR);
    });
    const std::uint8_t reader = size > 0 ? data[size - 1] % 3 : 0;
    if (reader == 0) {
        readRecordByRecord(*tunnel, ours.get(), expected, stream.size());
    } else {
        readRuns(*tunnel, expected, stream.size(), reader == 1 ? streamLimit : 65'536 + 4'099);
    }
    // A reader that stopped at a refused length reads no more: the peer's send must not wait.
    ::shutdown(ours.get(), SHUT_RDWR);
    writer.join();
    return 0;
}
