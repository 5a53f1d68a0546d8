#include "link/VeskTunnel.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <cstring>
#include <exception>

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
      readBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(maxRecordLength)),
      sealCipher_(crypto::Aead::aes256Gcm, sessionKey.data()) {}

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

bool VeskTunnel::writeAllBuffer(const void* data, std::size_t size) {
    if (size == 0) return true;
    const auto* in = static_cast<const std::uint8_t*>(data);
    std::lock_guard lock(writeLock_);
    const std::size_t records = (size + maxPlaintext - 1) / maxPlaintext;
    const std::size_t wanted = std::min(records, batchRecords) * (4 + maxRecordLength);
    if (writeCapacity_ < wanted) {
        writeBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
        writeCapacity_ = wanted;
    }
    std::size_t offset = 0;
    while (offset < size) {
        // Seal a batch of records straight into the buffer, then send the batch at once.
        std::uint8_t* record = writeBuffer_.get();
        for (std::size_t i = 0; i < batchRecords && offset < size; ++i) {
            const std::size_t n = std::min(size - offset, maxPlaintext);
            const Nonce nonce = recordNonce(sendDir_, writeSeq_++);
            const auto length = static_cast<std::uint32_t>(n + tagLength);
            record[0] = static_cast<std::uint8_t>(length >> 24);
            record[1] = static_cast<std::uint8_t>(length >> 16);
            record[2] = static_cast<std::uint8_t>(length >> 8);
            record[3] = static_cast<std::uint8_t>(length);
            if (!sealCipher_.seal(nonce.data(), in + offset, n, record + 4, record + 4 + n)) return false;
            record += 4 + length;
            offset += n;
        }
        if (!platform::writeAll(fd_, writeBuffer_.get(),
                                static_cast<std::size_t>(record - writeBuffer_.get())))
            return false;
    }
    return true;
}

std::optional<std::size_t> VeskTunnel::readRecordLocked() {
    std::uint8_t prefix[4];
    if (!platform::readExactly(fd_, prefix, sizeof prefix)) return std::nullopt;
    const std::uint32_t length = (std::uint32_t{prefix[0]} << 24) | (std::uint32_t{prefix[1]} << 16) |
                                 (std::uint32_t{prefix[2]} << 8) | std::uint32_t{prefix[3]};
    // Checked before any body byte is read, so a bad length costs neither memory nor waiting.
    if (length < tagLength || length > maxRecordLength) return std::nullopt;
    if (!platform::readExactly(fd_, readBuffer_.get(), length)) return std::nullopt;
    return length;
}

bool VeskTunnel::readChunkInto(Bytes& plaintext) {
    std::lock_guard lock(readLock_);
    const auto length = readRecordLocked();
    if (!length) {
        plaintext.clear();
        return false;
    }
    const Nonce nonce = recordNonce(recvDir_, readSeq_++);
    const std::size_t size = *length - tagLength;
    plaintext.resize(size);
    const std::uint8_t* body = readBuffer_.get();
    if (openCipher_.open(nonce.data(), body, size, body + size, plaintext.data())) return true;
    plaintext.clear();  // never hand out unauthenticated bytes
    return false;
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
