#include "link/VeskTunnel.h"

#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "platform/Socket.h"

namespace daverost {

namespace crypto = platform::crypto;

namespace {

using Nonce = std::array<std::uint8_t, crypto::nonceLength>;

Nonce recordNonce(const std::array<std::uint8_t, 4>& direction, std::uint64_t counter) {
    Nonce nonce;
    std::memcpy(nonce.data(), direction.data(), direction.size());
    for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    return nonce;
}

void putLength(std::uint8_t* at, std::uint32_t length) {
    at[0] = static_cast<std::uint8_t>(length >> 24);
    at[1] = static_cast<std::uint8_t>(length >> 16);
    at[2] = static_cast<std::uint8_t>(length >> 8);
    at[3] = static_cast<std::uint8_t>(length);
}

std::uint32_t getLength(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
           std::uint32_t{at[3]};
}

std::size_t recordCount(std::size_t size) {
    return (size + VeskTunnel::maxPlaintext - 1) / VeskTunnel::maxPlaintext;
}

// A thread put to sleep takes tens of microseconds to wake on a virtual machine, about as long
// as a batch of records takes to seal. So whoever waits for the other side first polls, giving
// way to other threads meanwhile, and only sleeps when the other side stays away: for longer
// than a large send takes, so that a helper is still awake when the next batch comes.
constexpr auto pollTime = std::chrono::milliseconds(1);

// A value that one thread sets and another waits for.
template <typename T>
class Shared {
  public:
    explicit Shared(T value) : value_(value) {}
    T get() const { return value_.load(std::memory_order_acquire); }
    void set(T value) {
        {
            std::lock_guard lock(mutex_);  // so that a waiter going to sleep can't miss it
            value_.store(value, std::memory_order_release);
        }
        changed_.notify_all();
    }
    // Waits until `ready(value)`.
    template <typename Ready>
    void await(Ready ready) {
        const auto pollUntil = std::chrono::steady_clock::now() + pollTime;
        for (unsigned polls = 1; !ready(get()); ++polls) {
            if (polls % 16 == 0 && std::chrono::steady_clock::now() >= pollUntil) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return ready(get()); });
                return;
            }
            std::this_thread::yield();
        }
    }

  private:
    std::atomic<T> value_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace

// One thread beside the caller that runs one job at a time. The caller always waits for its job
// before it returns, so the thread is idle between calls and holds no lock then.
class VeskTunnel::Helper {
  public:
    Helper() : thread_([this] { run(); }) {}
    ~Helper() {
        state_.set(State::stopping);
        thread_.join();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // The previous job must have been waited for.
    void start(std::function<void()> job) {
        job_ = std::move(job);
        state_.set(State::busy);
    }
    void wait() {
        state_.await([](State state) { return state != State::busy; });
    }

  private:
    enum class State { idle, busy, stopping };
    void run() {
        for (;;) {
            state_.await([](State state) { return state != State::idle; });
            if (state_.get() == State::stopping) return;
            job_();
            job_ = nullptr;
            state_.set(State::idle);
        }
    }

    std::function<void()> job_;  // handed over by `state_`
    Shared<State> state_{State::idle};
    std::thread thread_;  // last: it starts running at once
};

std::uint8_t* VeskTunnel::RecordBuffer::reserve(std::size_t size) {
    if (capacity < size) {
        bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        capacity = size;
    }
    return bytes.get();
}

VeskTunnel::Helper* VeskTunnel::helperFor(std::unique_ptr<Helper>& slot) {
    if (!slot) {
        try {
            slot = std::make_unique<Helper>();
        } catch (const std::system_error&) {
            return nullptr;  // no thread to be had: the work is done on the caller's thread
        }
    }
    return slot.get();
}

crypto::Digest VeskTunnel::deriveSessionKey(Key psk, const Salt& clientSalt, const Salt& serverSalt) {
    crypto::Sha256 hash;
    hash.update(psk.data(), psk.size());
    hash.update(clientSalt.data(), clientSalt.size());
    hash.update(serverSalt.data(), serverSalt.size());
    return hash.finish();
}

VeskTunnel::VeskTunnel(int fd, bool ownsFd, Role role, const crypto::Digest& sessionKey)
    : fd_(fd),
      ownsFd_(ownsFd),
      sendDir_(role == Role::client ? clientToServer : serverToClient),
      recvDir_(role == Role::client ? serverToClient : clientToServer),
      openCipher_(crypto::Aead::aes256Gcm, sessionKey.data()),
      helperOpenCipher_(crypto::Aead::aes256Gcm, sessionKey.data()),
      sealCipher_(crypto::Aead::aes256Gcm, sessionKey.data()),
      helperSealCiphers_{crypto::AeadCipher(crypto::Aead::aes256Gcm, sessionKey.data()),
                         crypto::AeadCipher(crypto::Aead::aes256Gcm, sessionKey.data())} {}

VeskTunnel::~VeskTunnel() {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

std::unique_ptr<VeskTunnel> VeskTunnel::make(int fd, bool ownsFd, Role role, Key psk, const Salt& clientSalt,
                                             const Salt& serverSalt) {
    crypto::Digest sessionKey = deriveSessionKey(psk, clientSalt, serverSalt);
    std::unique_ptr<VeskTunnel> tunnel;
    try {
        tunnel.reset(new VeskTunnel(fd, ownsFd, role, sessionKey));
    } catch (const std::exception&) {
        // Cipher set-up or allocation failed: no tunnel.
    }
    OPENSSL_cleanse(sessionKey.data(), sessionKey.size());
    return tunnel;
}

std::unique_ptr<VeskTunnel> VeskTunnel::connect(int fd, Key psk, bool ownsFd) {
    std::array<std::uint8_t, magic.size() + saltLength> hello;
    std::memcpy(hello.data(), magic.data(), magic.size());
    Salt clientSalt;
    if (!crypto::randomBytes(clientSalt.data(), clientSalt.size())) return nullptr;
    std::memcpy(hello.data() + magic.size(), clientSalt.data(), clientSalt.size());
    if (!writeRawPtr(fd, hello.data(), hello.size())) return nullptr;
    Salt serverSalt;
    if (!platform::readExactly(fd, serverSalt.data(), serverSalt.size())) return nullptr;
    return make(fd, ownsFd, Role::client, psk, clientSalt, serverSalt);
}

std::unique_ptr<VeskTunnel> VeskTunnel::acceptAfterMagic(int fd, Key psk, bool ownsFd) {
    Salt clientSalt;
    if (!platform::readExactly(fd, clientSalt.data(), clientSalt.size())) return nullptr;
    Salt serverSalt;
    if (!crypto::randomBytes(serverSalt.data(), serverSalt.size())) return nullptr;
    if (!writeRawPtr(fd, serverSalt.data(), serverSalt.size())) return nullptr;
    return make(fd, ownsFd, Role::server, psk, clientSalt, serverSalt);
}

std::optional<std::size_t> VeskTunnel::sealRecords(crypto::AeadCipher& cipher, const std::uint8_t* in,
                                                   std::size_t size, std::uint64_t seq,
                                                   std::uint8_t* out) const {
    std::uint8_t* record = out;
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t n = std::min(size - offset, maxPlaintext);
        const Nonce nonce = recordNonce(sendDir_, seq++);
        putLength(record, static_cast<std::uint32_t>(n + tagLength));
        if (!cipher.seal(nonce.data(), in + offset, n, record + 4, record + 4 + n)) return std::nullopt;
        record += 4 + n + tagLength;
        offset += n;
    }
    return static_cast<std::size_t>(record - out);
}

bool VeskTunnel::writeAllBuffer(const void* data, std::size_t size) {
    if (size == 0) return true;
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::lock_guard lock(writeLock_);
    std::uint64_t seq = writeSeq_;
    writeSeq_ += recordCount(size);  // not rolled back on failure: the tunnel is unusable then
    const std::size_t batchBytes = batchRecords * maxPlaintext;
    std::uint8_t* buffer =
        writeBuffer_.reserve(std::min(recordCount(size), batchRecords) * (4 + maxRecordLength));
    for (std::size_t offset = 0; offset < size; offset += batchBytes, seq += batchRecords) {
        const std::size_t n = std::min(size - offset, batchBytes);
        const auto sealed = sealBatch(in + offset, n, seq, buffer);
        if (!sealed || !platform::writeAll(fd_, buffer, *sealed)) return false;
    }
    return true;
}

std::optional<std::size_t> VeskTunnel::sealBatch(const std::uint8_t* in, std::size_t size, std::uint64_t seq,
                                                 std::uint8_t* out) {
    const std::size_t records = recordCount(size);
    std::array<Helper*, writeHelperCount> helpers{};
    std::size_t count = 0;  // helpers taking part
    if (records >= parallelRecords) {
        for (auto& slot : writeHelpers_)
            if (Helper* helper = helperFor(slot)) helpers[count++] = helper;
    }
    if (count == 0) return sealRecords(sealCipher_, in, size, seq, out);

    // Each helper seals a part of `share` records, this thread the rest, from the start: its
    // records are all full, so the helpers' parts follow in `out` at fixed places. It takes the
    // larger part, as it need not wait to be woken.
    const std::size_t share = records / (count + 1);
    const std::size_t own = records - count * share;
    std::array<std::optional<std::size_t>, writeHelperCount> sealed;
    for (std::size_t h = 0; h < count; ++h) {
        const std::size_t first = own + h * share;
        const std::size_t bytes = h + 1 == count ? size - first * maxPlaintext : share * maxPlaintext;
        helpers[h]->start([&, h, first, bytes] {
            sealed[h] = sealRecords(helperSealCiphers_[h], in + first * maxPlaintext, bytes, seq + first,
                                    out + first * (4 + maxRecordLength));
        });
    }
    auto total = sealRecords(sealCipher_, in, own * maxPlaintext, seq, out);
    for (std::size_t h = 0; h < count; ++h) {
        helpers[h]->wait();  // every one, even after a failure: they write into `out`
        total = total && sealed[h] ? std::optional(*total + *sealed[h]) : std::nullopt;
    }
    return total;
}

std::size_t VeskTunnel::Inbox::takeable(std::size_t arrived) const {
    // Walks the length prefixes from `checked` through what has arrived behind `end`; nothing
    // more may be taken once a refused prefix is in.
    std::size_t at = checked;
    while (at + 4 <= end + arrived) {
        const std::uint32_t length = getLength(bytes.get() + at);
        if (length < tagLength || length > maxRecordLength) return at + 4 > end ? at + 4 - end : 0;
        at += 4 + length;
    }
    return arrived;
}

bool VeskTunnel::Inbox::refused() const {
    if (end - checked < 4) return false;
    const std::uint32_t length = getLength(bytes.get() + checked);
    return length < tagLength || length > maxRecordLength;
}

void VeskTunnel::Inbox::advance() {
    while (end - checked >= 4) {
        const std::uint32_t length = getLength(bytes.get() + checked);
        if (length < tagLength || length > maxRecordLength || end - checked < 4 + length) return;
        checked += 4 + length;
        ++whole;
    }
}

bool VeskTunnel::receive(bool wait) {
    Inbox& inbox = inbox_;
    while (inbox.end < inboxSize && !inbox.refused()) {
        // One receive for as many records as have arrived, so the socket is drained in large
        // pieces: a reader that takes a record at a time makes the sender's side of loopback TCP
        // twice as costly. Peeking first lets it stop right behind a refused length prefix,
        // whose body must stay in the socket.
        std::uint8_t* at = inbox.bytes.get() + inbox.end;
        const ssize_t peeked = ::recv(fd_, at, inboxSize - inbox.end, MSG_PEEK | (wait ? 0 : MSG_DONTWAIT));
        if (peeked < 0 && errno == EINTR) continue;
        if (peeked <= 0) return false;  // end of stream, an error, a time-out or (not waiting) nothing yet
        const std::size_t take = inbox.takeable(static_cast<std::size_t>(peeked));
        // The bytes are in the socket already; TCP drops them without copying them again.
        for (std::size_t taken = 0; taken < take;) {
            const ssize_t n = ::recv(fd_, at + taken, take - taken, MSG_TRUNC);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            taken += static_cast<std::size_t>(n);
        }
        inbox.end += take;
        inbox.advance();
        if (take < static_cast<std::size_t>(peeked)) return inbox.whole > 0;  // stopped at a refused prefix
        if (wait && inbox.whole > 0) return true;
    }
    return inbox.whole > 0;
}

bool VeskTunnel::readChunkInto(Bytes& plaintext) {
    std::lock_guard lock(readLock_);
    if (nextOpened_ < openedCount_) {
        // Opened ahead: hand it over and keep the caller's buffer for a later record.
        auto& [bytes, ok] = opened_[nextOpened_++];
        std::swap(plaintext, bytes);
        return ok;
    }

    Inbox& inbox = inbox_;
    if (!inbox.bytes) inbox.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(inboxSize);
    if (inbox.whole == 0) {
        // Start the buffer afresh with the record in progress, wait for it to be whole, then
        // take whatever has arrived behind it without waiting.
        std::memmove(inbox.bytes.get(), inbox.bytes.get() + inbox.begin, inbox.end - inbox.begin);
        inbox.end -= inbox.begin;
        inbox.checked -= inbox.begin;
        inbox.begin = 0;
        if (!receive(true)) {
            inbox = Inbox{std::move(inbox.bytes)};  // a cut or refused record is dropped
            plaintext.clear();
            return false;
        }
        receive(false);
    }

    // Records opened by this call: the next one, or with the helper a run of up to 16 of them
    // when they are large enough to be worth a second thread.
    std::uint8_t* records[maxInboxRecords];
    std::size_t count = 0, runBytes = 0;
    for (std::uint8_t* at = inbox.bytes.get() + inbox.begin; count < std::min(inbox.whole, maxInboxRecords);
         at += 4 + getLength(at)) {
        records[count++] = at;
        runBytes += 4 + getLength(at);
    }
    Helper* helper = runBytes >= parallelRecords * maxPlaintext ? helperFor(readHelper_) : nullptr;
    if (!helper) count = 1;
    inbox.begin +=
        static_cast<std::size_t>(records[count - 1] - records[0]) + 4 + getLength(records[count - 1]);
    inbox.whole -= count;
    const std::uint64_t seq = readSeq_;
    readSeq_ += count;  // a record that fails to open still uses up its counter value

    // Record 0 opens into the caller's buffer, the others into `opened_`, handed out in order.
    if (opened_.size() < count - 1) opened_.resize(count - 1);
    openedCount_ = count - 1;
    nextOpened_ = 0;
    auto open = [&](crypto::AeadCipher& cipher, std::size_t i) {
        Bytes& out = i == 0 ? plaintext : opened_[i - 1].first;
        const std::uint8_t* body = records[i] + 4;
        const std::size_t size = getLength(records[i]) - tagLength;
        out.resize(size);
        const Nonce nonce = recordNonce(recvDir_, seq + i);
        const bool ok = cipher.open(nonce.data(), body, size, body + size, out.data());
        if (!ok) out.clear();  // never hand out unauthenticated bytes
        if (i > 0) opened_[i - 1].second = ok;
        return ok;
    };
    const std::size_t half = (count + 1) / 2;
    if (helper) {
        helper->start([&] {
            for (std::size_t i = half; i < count; ++i) open(helperOpenCipher_, i);
        });
    }
    const bool ok = open(openCipher_, 0);
    for (std::size_t i = 1; i < half; ++i) open(openCipher_, i);
    if (helper) helper->wait();
    return ok;
}

std::optional<Bytes> VeskTunnel::readChunk() {
    Bytes plaintext;
    if (!readChunkInto(plaintext)) return std::nullopt;
    return plaintext;
}

std::optional<Bytes> VeskTunnel::readRawExact(int fd, std::size_t count) {
    Bytes bytes(count);
    if (count > 0 && !platform::readExactly(fd, bytes.data(), count)) return std::nullopt;
    return bytes;
}

bool VeskTunnel::writeRawPtr(int fd, const void* rawPtr, std::size_t count) {
    return platform::writeAll(fd, rawPtr, count);
}

}  // namespace daverost
