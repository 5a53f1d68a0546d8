#include "link/VeskTunnel.h"

#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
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

#include "platform/Log.h"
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

std::size_t recordCount(std::size_t size) {
    return (size + VeskTunnel::maxPlaintext - 1) / VeskTunnel::maxPlaintext;
}

}  // namespace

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
      openSide_(sessionKey.data()),
      sealCipher_(crypto::Aead::aes256Gcm, sessionKey.data()),
      sealSide_(sessionKey.data()) {}

platform::SideThread* VeskTunnel::SecondCore::thread() {
    if (!started && !unavailable) {
        try {
            started = std::make_unique<platform::SideThread>();
        } catch (const std::system_error& error) {
            unavailable = true;  // everything on the caller's core, as with short runs
            platform::logf("VeskTunnel", "Bez drugiego wątku szyfrowania: %s", error.what());
        }
    }
    return started.get();
}

VeskTunnel::~VeskTunnel() {
    // Their threads use the socket: what is queued is sent first, then they stop.
    sealer_.reset();
    inbox_.reset();
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

std::unique_ptr<VeskTunnel> VeskTunnel::make(int fd, bool ownsFd, Role role, Key psk, const Salt& clientSalt,
                                             const Salt& serverSalt) {
    crypto::Digest sessionKey = deriveSessionKey(psk, clientSalt, serverSalt);
    return withSessionKey(fd, ownsFd, role, sessionKey);
}

std::unique_ptr<VeskTunnel> VeskTunnel::withSessionKey(int fd, bool ownsFd, Role role,
                                                       crypto::Digest& sessionKey) {
    std::unique_ptr<VeskTunnel> tunnel;
    try {
        tunnel.reset(new VeskTunnel(fd, ownsFd, role, sessionKey));
    } catch (const std::exception& error) {
        // Cipher set-up or allocation failed: no tunnel.
        platform::logf("VeskTunnel", "Tunel nie powstał: %s", error.what());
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

std::optional<VeskTunnel::Accepted> VeskTunnel::acceptAfterMagicWithAnyKey(int fd,
                                                                           std::span<const Bytes> psks,
                                                                           bool ownsFd) {
    Salt clientSalt;
    if (!platform::readExactly(fd, clientSalt.data(), clientSalt.size())) return std::nullopt;
    Salt serverSalt;
    if (!crypto::randomBytes(serverSalt.data(), serverSalt.size())) return std::nullopt;
    if (!writeRawPtr(fd, serverSalt.data(), serverSalt.size())) return std::nullopt;

    std::array<std::uint8_t, 4> prefix;
    if (!platform::readExactly(fd, prefix.data(), prefix.size())) return std::nullopt;
    const std::uint32_t length = std::uint32_t{prefix[0]} << 24 | std::uint32_t{prefix[1]} << 16 |
                                 std::uint32_t{prefix[2]} << 8 | prefix[3];
    if (length < tagLength || length > maxRecordLength) return std::nullopt;
    Bytes record(length);
    if (!platform::readExactly(fd, record.data(), record.size())) return std::nullopt;
    const std::size_t size = length - tagLength;
    const Nonce nonce = recordNonce(clientToServer, 0);
    Bytes plaintext(std::max<std::size_t>(size, 1));  // never a null buffer for an empty record
    for (const Bytes& psk : psks) {
        crypto::Digest sessionKey = deriveSessionKey(psk, clientSalt, serverSalt);
        bool opened = false;
        try {
            crypto::AeadCipher cipher(crypto::Aead::aes256Gcm, sessionKey.data());
            opened = cipher.open(nonce.data(), record.data(), size, record.data() + size, plaintext.data());
        } catch (const std::exception&) {
            // No cipher for this key: it can't open the record.
        }
        if (!opened) {
            OPENSSL_cleanse(sessionKey.data(), sessionKey.size());
            continue;
        }
        auto tunnel = withSessionKey(fd, ownsFd, Role::server, sessionKey);
        if (!tunnel) return std::nullopt;
        tunnel->readSeq_ = 1;  // the first record is opened
        plaintext.resize(size);
        return Accepted{std::move(tunnel), std::move(plaintext)};
    }
    return std::nullopt;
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

std::optional<std::size_t> VeskTunnel::sealRun(const std::uint8_t* in, std::size_t size, std::uint64_t seq,
                                               std::uint8_t* out) {
    const std::size_t records = recordCount(size);
    platform::SideThread* second = size >= splitBytes ? sealSide_.thread() : nullptr;
    if (!second) return sealRecords(sealCipher_, in, size, seq, out);
    // The first half are whole records, so the second half's records start where a single
    // pass would have put them.
    const std::size_t firstRecords = records / 2;
    const std::size_t firstBytes = firstRecords * maxPlaintext;
    std::optional<std::size_t> secondSealed;
    auto secondHalf = [&] {
        secondSealed = sealRecords(sealSide_.cipher, in + firstBytes, size - firstBytes, seq + firstRecords,
                                   out + firstRecords * (4 + maxRecordLength));
    };
    second->fork(secondHalf);
    const auto firstSealed = sealRecords(sealCipher_, in, firstBytes, seq, out);
    second->join();
    if (!firstSealed || !secondSealed) return std::nullopt;
    return *firstSealed + *secondSealed;
}

bool VeskTunnel::writeAllBuffer(const void* data, std::size_t size) {
    std::lock_guard lock(writeLock_);
    return write(static_cast<const std::uint8_t*>(data), size) && flushLocked();
}

bool VeskTunnel::queueWrite(const void* data, std::size_t size, bool more) {
    std::lock_guard lock(writeLock_);
    if (size == 0) return true;
    if (!startSealer()) return write(static_cast<const std::uint8_t*>(data), size);
    const std::uint64_t seq = writeSeq_;
    writeSeq_ += recordCount(size);  // not rolled back on failure: the tunnel is unusable then
    return sealer_->queue(static_cast<const std::uint8_t*>(data), size, seq, more);
}

bool VeskTunnel::flushWrites() {
    std::lock_guard lock(writeLock_);
    return flushLocked();
}

bool VeskTunnel::flushLocked() {
    return !sealer_ || sealer_->flush();
}

bool VeskTunnel::write(const std::uint8_t* in, std::size_t size) {
    if (size == 0) return true;
    std::uint64_t seq = writeSeq_;
    writeSeq_ += recordCount(size);  // not rolled back on failure: the tunnel is unusable then
    if (recordCount(size) >= parallelRecords && startSealer()) return sealer_->queue(in, size, seq);
    // Small: sealed and sent here, behind whatever is still queued.
    if (!flushLocked()) return false;
    const std::size_t batchBytes = batchRecords * maxPlaintext;
    if (!batch_) batch_ = std::make_unique_for_overwrite<std::uint8_t[]>(batchSize);
    for (std::size_t offset = 0; offset < size; offset += batchBytes, seq += batchRecords) {
        const std::size_t n = std::min(size - offset, batchBytes);
        const auto sealed = sealRecords(sealCipher_, in + offset, n, seq, batch_.get());
        if (!sealed || !platform::writeAll(fd_, batch_.get(), *sealed)) return false;
    }
    return true;
}

bool VeskTunnel::startSealer() {
    if (sealer_) return true;
    if (noSender_) return false;
    try {
        sealer_ = std::make_unique<TunnelSealer>(
            maxPlaintext, 4 + maxRecordLength, batchSize,
            [this](const std::uint8_t* in, std::size_t size, std::uint64_t seq, std::uint8_t* out) {
                return sealRun(in, size, seq, out);  // on the writer's thread
            },
            [this](const auto& parts, std::size_t count) { return sendBatches(parts, count); });
    } catch (const std::system_error&) {
        noSender_ = true;  // no thread to be had: the work is done on the caller's thread
        return false;
    }
    return true;
}

bool VeskTunnel::sendBatches(
    const std::array<std::pair<const std::uint8_t*, std::size_t>, TunnelSealer::ringSize>& parts,
    std::size_t count) {
    std::array<iovec, TunnelSealer::ringSize> vectors;
    for (std::size_t i = 0; i < count; ++i)
        vectors[i] = {const_cast<std::uint8_t*>(parts[i].first), parts[i].second};
    std::size_t first = 0;
    while (first < count) {
        msghdr message{};
        message.msg_iov = vectors.data() + first;
        message.msg_iovlen = count - first;
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOTSOCK) break;  // a pipe: plain writes below
        if (n <= 0) return false;
        // Past the parts sent whole, into the one sent in part.
        for (std::size_t left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t step = std::min(left, vectors[first].iov_len);
            vectors[first].iov_base = static_cast<std::uint8_t*>(vectors[first].iov_base) + step;
            vectors[first].iov_len -= step;
            left -= step;
            if (vectors[first].iov_len == 0) ++first;
        }
        while (first < count && vectors[first].iov_len == 0) ++first;
    }
    for (; first < count; ++first)
        if (!platform::writeAll(fd_, vectors[first].iov_base, vectors[first].iov_len)) return false;
    return true;
}

TunnelInbox& VeskTunnel::inbox() {
    if (!inbox_)
        inbox_ = std::make_unique<TunnelInbox>(fd_, static_cast<std::uint32_t>(tagLength),
                                               static_cast<std::uint32_t>(maxRecordLength));
    return *inbox_;
}

bool VeskTunnel::readChunkInto(Bytes& plaintext) {
    std::lock_guard lock(readLock_);
    const std::uint8_t* record = failedAhead_ ? nullptr : inbox().next(true);
    failedAhead_ = false;
    if (!record) {
        plaintext.clear();
        return false;
    }
    plaintext.resize(TunnelInbox::length(record) - tagLength);
    if (openRun(Run{record}, 1, plaintext.data()).records == 1) return true;
    plaintext.clear();  // never hand out unauthenticated bytes
    return false;
}

VeskTunnel::Opened VeskTunnel::openRun(const Run& records, std::size_t count, std::uint8_t* out) {
    std::array<std::uint8_t*, maxRun> plaintext;
    std::array<bool, maxRun> authentic;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        plaintext[i] = out + bytes;
        bytes += TunnelInbox::length(records[i]) - tagLength;
    }
    const auto openRange = [&](crypto::AeadCipher& cipher, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t size = TunnelInbox::length(records[i]) - tagLength;
            const Nonce nonce = recordNonce(recvDir_, readSeq_ + i);
            authentic[i] =
                cipher.open(nonce.data(), records[i] + 4, size, records[i] + 4 + size, plaintext[i]);
        }
    };
    platform::SideThread* second = count >= 2 && bytes >= splitBytes ? openSide_.thread() : nullptr;
    std::size_t split = count;
    if (second) {
        // Halves of about equal bytes; records in one run are mostly full ones.
        split = 1;
        while (split < count - 1 && static_cast<std::size_t>(plaintext[split] - out) < bytes / 2) ++split;
    }
    auto secondHalf = [&] { openRange(openSide_.cipher, split, count); };
    if (second) second->fork(secondHalf);
    openRange(openCipher_, 0, split);
    if (second) second->join();

    std::size_t good = 0;
    while (good < count && authentic[good]) ++good;
    for (std::size_t i = good; i < count; ++i) {  // never leave unauthenticated bytes behind
        const std::size_t size = TunnelInbox::length(records[i]) - tagLength;
        if (!authentic[i] && size > 0) std::memset(plaintext[i], 0, size);
    }
    const Opened result{good, good < count ? static_cast<std::size_t>(plaintext[good] - out) : bytes};
    // The first that failed is used up too (its counter value is spent); those behind it stay.
    // Consuming may hand the records' bytes back to the receiving thread: not read after this.
    const std::size_t used = good < count ? good + 1 : count;
    for (std::size_t i = 0; i < used; ++i) inbox_->consume();
    readSeq_ += used;
    return result;
}

std::optional<std::size_t> VeskTunnel::readAvailable(std::uint8_t* out, std::size_t capacity) {
    if (capacity < maxPlaintext) return std::nullopt;
    std::lock_guard lock(readLock_);
    if (failedAhead_) {
        failedAhead_ = false;
        return std::nullopt;
    }
    std::size_t total = 0;
    for (bool first = true;; first = false) {
        // The records that arrived together and fit, opened as one run.
        Run run;
        std::size_t count = 0;
        std::size_t bytes = 0;
        for (const std::uint8_t* record = inbox().next(first); record && count < maxRun;
             record = inbox_->after(record)) {
            const std::size_t size = TunnelInbox::length(record) - tagLength;
            if (size > capacity - total - bytes) break;
            run[count++] = record;
            bytes += size;
        }
        if (count == 0) return first ? std::nullopt : std::optional(total);
        const Opened opened = openRun(run, count, out + total);
        total += opened.bytes;
        if (opened.records < count) {
            // Opened in place: nothing unauthenticated is ever counted as handed out. The records
            // before the failed one go out now, the failure with the next call.
            if (first && opened.records == 0) return std::nullopt;
            failedAhead_ = true;
            return total;
        }
    }
}

std::size_t VeskTunnel::readBytes(std::uint8_t* out, std::size_t capacity) {
    for (;;) {
        const auto opened = readAvailable(out, capacity);
        if (!opened) return 0;
        if (*opened > 0) return *opened;
    }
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
