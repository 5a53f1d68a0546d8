#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "platform/Bytes.h"
#include "platform/Crypto.h"

namespace daverost {

// An authenticated, encrypted byte stream over a connected TCP socket, keyed from the pre-shared
// key. After a salt exchange both ends derive one AES-256-GCM session key; the stream travels as
// records (4-byte big-endian length, ciphertext, 16-byte tag) with a per-direction counter nonce.
// One reader and one writer may work at once from different threads.
class VeskTunnel {
  public:
    static constexpr std::array<std::uint8_t, 4> magic{'V', 'E', 'S', 'K'};
    static constexpr std::array<std::uint8_t, 4> clientToServer{'C', '2', 'S', 0};
    static constexpr std::array<std::uint8_t, 4> serverToClient{'S', '2', 'C', 0};
    static constexpr std::size_t saltLength = 12;
    static constexpr std::size_t maxPlaintext = 65536;
    static constexpr std::size_t tagLength = platform::crypto::tagLength;
    static constexpr std::size_t maxRecordLength = maxPlaintext + tagLength;  // largest L
    // Records of one write that are sealed before they leave together in one send: loopback and
    // LAN throughput depend on bytes per system call far more than on anything else.
    static constexpr std::size_t batchRecords = 16;

    using Salt = std::array<std::uint8_t, saltLength>;
    using Key = std::span<const std::uint8_t>;

    // Client handshake: sends the magic and a fresh salt, reads the server's salt. Nothing on
    // failure; the socket is never closed here (unless `ownsFd` and the tunnel was made).
    static std::unique_ptr<VeskTunnel> connect(int fd, Key psk, bool ownsFd = false);
    // Server handshake, once the caller has read and checked the 4-byte magic.
    static std::unique_ptr<VeskTunnel> acceptAfterMagic(int fd, Key psk, bool ownsFd = false);

    // SHA-256 of key, client salt and server salt: the session key of both directions.
    static platform::crypto::Digest deriveSessionKey(Key psk, const Salt& clientSalt, const Salt& serverSalt);

    ~VeskTunnel();
    VeskTunnel(const VeskTunnel&) = delete;
    VeskTunnel& operator=(const VeskTunnel&) = delete;

    // Sends the bytes as records of at most 64 KiB, contiguous on the wire even with other
    // writers. Empty data sends nothing and succeeds. After a failure the tunnel is unusable.
    bool writeAll(const Bytes& data) { return writeAllBuffer(data.data(), data.size()); }
    bool writeAll(std::string_view text) { return writeAllBuffer(text.data(), text.size()); }
    bool writeAllBuffer(const void* data, std::size_t size);

    // Reads and opens exactly one record; its plaintext may be empty. Nothing on end of stream,
    // error, time-out, a bad length (the body is then left unread) or failed authentication.
    std::optional<Bytes> readChunk();
    // The same into a buffer the caller reuses, so a long stream reads without allocating.
    bool readChunkInto(Bytes& plaintext);

    // Raw socket I/O outside the record layer (the handshake; the receiver reads the magic).
    static std::optional<Bytes> readRawExact(int fd, std::size_t count);
    static bool writeRawPtr(int fd, const void* rawPtr, std::size_t count);

    int fd() const { return fd_; }

  private:
    enum class Role { client, server };
    VeskTunnel(int fd, bool ownsFd, Role role, const platform::crypto::Digest& sessionKey);
    static std::unique_ptr<VeskTunnel> make(int fd, bool ownsFd, Role role, Key psk, const Salt& clientSalt,
                                            const Salt& serverSalt);
    // Reads one record body into readBuffer_; its length (L) or nothing. Needs readLock_.
    std::optional<std::size_t> readRecordLocked();

    const int fd_;
    const bool ownsFd_;
    std::array<std::uint8_t, 4> sendDir_;
    std::array<std::uint8_t, 4> recvDir_;

    std::mutex readLock_;
    std::uint64_t readSeq_ = 0;
    platform::crypto::AeadCipher openCipher_;
    std::unique_ptr<std::uint8_t[]> readBuffer_;  // one record body

    std::mutex writeLock_;
    std::uint64_t writeSeq_ = 0;
    platform::crypto::AeadCipher sealCipher_;
    // Whole records, length prefixes included: up to `batchRecords` of them leave in one send.
    // Grown on demand and kept, so steady writing allocates nothing.
    std::unique_ptr<std::uint8_t[]> writeBuffer_;
    std::size_t writeCapacity_ = 0;
};

}  // namespace daverost
