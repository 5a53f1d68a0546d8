#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "link/TunnelInbox.h"
#include "link/TunnelSealer.h"
#include "platform/Bytes.h"
#include "platform/Crypto.h"
#include "platform/SideThread.h"

namespace daverost {

// An authenticated, encrypted byte stream over a connected TCP socket, keyed from the pre-shared
// key. After a salt exchange both ends derive one AES-256-GCM session key; the stream travels as
// records (4-byte big-endian length, ciphertext, 16-byte tag) with a per-direction counter nonce.
// One reader and one writer may work at once from different threads. Bulk traffic runs as a
// pipeline: the writer seals the next batch while a sending thread sends those already sealed,
// and a receiving thread takes records off the socket while the reader opens those that arrived.
// Long runs of records are sealed and opened on two cores, half each.
class VeskTunnel {
  public:
    static constexpr std::array<std::uint8_t, 4> magic{'V', 'E', 'S', 'K'};
    static constexpr std::array<std::uint8_t, 4> clientToServer{'C', '2', 'S', 0};
    static constexpr std::array<std::uint8_t, 4> serverToClient{'S', '2', 'C', 0};
    static constexpr std::size_t saltLength = 12;
    static constexpr std::size_t maxPlaintext = 65536;
    static constexpr std::size_t tagLength = platform::crypto::tagLength;
    static constexpr std::size_t maxRecordLength = maxPlaintext + tagLength;  // largest L
    // Records that leave together in one send: loopback and LAN throughput depend on bytes per
    // system call far more than on anything else.
    static constexpr std::size_t batchRecords = 8;
    // Writes of at least this many records are sealed batch by batch and sent behind the caller.
    static constexpr std::size_t parallelRecords = 4;
    // A run of records at least this long is sealed or opened half on a second core; below it the
    // hand-over costs more than it saves.
    static constexpr std::size_t splitBytes = 2 * maxPlaintext;

    using Salt = std::array<std::uint8_t, saltLength>;
    using Key = std::span<const std::uint8_t>;

    // Client handshake: sends the magic and a fresh salt, reads the server's salt. Nothing on
    // failure; the socket is never closed here (unless `ownsFd` and the tunnel was made).
    static std::unique_ptr<VeskTunnel> connect(int fd, Key psk, bool ownsFd = false);
    // Server handshake, once the caller has read and checked the 4-byte magic.
    static std::unique_ptr<VeskTunnel> acceptAfterMagic(int fd, Key psk, bool ownsFd = false);
    // The same for a client that may hold any of `psks` (phones paired with keys of their own):
    // the handshake proves no key, so the client's first record is read here and the key is the
    // first that opens it. Its plaintext comes back beside the tunnel, which reads on after it.
    // Nothing when no key opens it or on any failure.
    struct Accepted {
        std::unique_ptr<VeskTunnel> tunnel;
        Bytes firstRecord;
    };
    static std::optional<Accepted> acceptAfterMagicWithAnyKey(int fd, std::span<const Bytes> psks,
                                                              bool ownsFd = false);

    // SHA-256 of key, client salt and server salt: the session key of both directions.
    static platform::crypto::Digest deriveSessionKey(Key psk, const Salt& clientSalt, const Salt& serverSalt);

    ~VeskTunnel();
    VeskTunnel(const VeskTunnel&) = delete;
    VeskTunnel& operator=(const VeskTunnel&) = delete;

    // Sends the bytes as records of at most 64 KiB, contiguous on the wire even with other
    // writers; returns once all are sent. Empty data sends nothing and succeeds. After a failure
    // the tunnel is unusable.
    bool writeAll(const Bytes& data) { return writeAllBuffer(data.data(), data.size()); }
    bool writeAll(std::string_view text) { return writeAllBuffer(text.data(), text.size()); }
    bool writeAllBuffer(const void* data, std::size_t size);
    // The same for a stream of writes: returns once the bytes are sealed, while sending goes on
    // behind the caller, so the next write's sealing overlaps this one's sending. Small writes
    // gather while the sending thread is busy and go as soon as it is free. `flushWrites` waits
    // until everything is sent; both give false once sealing or a send has failed. `more` says
    // another write follows at once (as MSG_MORE): small writes then gather into one send.
    bool queueWrite(const void* data, std::size_t size, bool more = false);
    bool flushWrites();

    // Reads and opens exactly one record; its plaintext may be empty. Nothing on end of stream,
    // error, time-out, a bad length (the body is then left unread) or failed authentication.
    // Records behind it are taken off the socket ahead of the caller (never past a bad length),
    // so once the tunnel reads, its socket is read only through the tunnel.
    std::optional<Bytes> readChunk();
    // The same into a buffer the caller reuses, so a long stream reads without allocating.
    bool readChunkInto(Bytes& plaintext);
    // Opens records straight into `out`: the next one (waiting for it), then those that have
    // already arrived, while they fit. `capacity` must hold a full record. The plaintext bytes
    // written (possibly 0 for empty records); nothing as `readChunkInto` gives nothing. Records
    // before one that fails are handed out first; the failure comes with the next call.
    std::optional<std::size_t> readAvailable(std::uint8_t* out, std::size_t capacity);
    // The same as a byte stream: empty records are passed over, and 0 means the end, an error, a
    // time-out or a record that failed.
    std::size_t readBytes(std::uint8_t* out, std::size_t capacity);

    // Raw socket I/O outside the record layer (the handshake; the receiver reads the magic).
    static std::optional<Bytes> readRawExact(int fd, std::size_t count);
    static bool writeRawPtr(int fd, const void* rawPtr, std::size_t count);

    int fd() const { return fd_; }

  private:
    enum class Role { client, server };
    static constexpr std::size_t batchSize = batchRecords * (4 + maxRecordLength);

    VeskTunnel(int fd, bool ownsFd, Role role, const platform::crypto::Digest& sessionKey);
    static std::unique_ptr<VeskTunnel> make(int fd, bool ownsFd, Role role, Key psk, const Salt& clientSalt,
                                            const Salt& serverSalt);
    // Builds the tunnel and wipes `sessionKey`.
    static std::unique_ptr<VeskTunnel> withSessionKey(int fd, bool ownsFd, Role role,
                                                      platform::crypto::Digest& sessionKey);
    // Seals `size` bytes as consecutive records numbered from `seq` into `out`; the bytes sealed.
    std::optional<std::size_t> sealRecords(platform::crypto::AeadCipher& cipher, const std::uint8_t* in,
                                           std::size_t size, std::uint64_t seq, std::uint8_t* out) const;
    // Seals and sends, or queues a large write for the sealer. Need writeLock_.
    bool write(const std::uint8_t* in, std::size_t size);
    bool flushLocked();
    bool startSealer();  // false when no thread can be started
    // Sends the sealed batches in order in one system call where it can.
    bool sendBatches(
        const std::array<std::pair<const std::uint8_t*, std::size_t>, TunnelSealer::ringSize>& parts,
        std::size_t count);
    // Seals with the second core taking half of a long run; for the sealer, on the writer's thread.
    std::optional<std::size_t> sealRun(const std::uint8_t* in, std::size_t size, std::uint64_t seq,
                                       std::uint8_t* out);
    static constexpr std::size_t maxRun = 16;
    using Run = std::array<const std::uint8_t*, maxRun>;
    struct Opened {
        std::size_t records;  // before the first that failed
        std::size_t bytes;    // their plaintext
    };
    // Opens `count` consecutive records of the inbox into consecutive plaintext at `out`, half of
    // a long run on the second core, and consumes them up to the first that fails. Failed
    // records leave zeros. Needs readLock_.
    Opened openRun(const Run& records, std::size_t count, std::uint8_t* out);
    TunnelInbox& inbox();  // started on the first read

    const int fd_;
    const bool ownsFd_;
    std::array<std::uint8_t, 4> sendDir_;
    std::array<std::uint8_t, 4> recvDir_;

    // The second core of one direction: a thread started on the first run worth splitting, and a
    // cipher of its own.
    struct SecondCore {
        explicit SecondCore(const std::uint8_t* key) : cipher(platform::crypto::Aead::aes256Gcm, key) {}
        platform::SideThread* thread();  // null when no thread can be had
        platform::crypto::AeadCipher cipher;
        std::unique_ptr<platform::SideThread> started;
        bool unavailable = false;
    };

    std::mutex readLock_;
    std::uint64_t readSeq_ = 0;
    platform::crypto::AeadCipher openCipher_;
    SecondCore openSide_;
    bool failedAhead_ = false;  // readAvailable met a record that failed behind those it gave

    std::mutex writeLock_;
    std::uint64_t writeSeq_ = 0;
    platform::crypto::AeadCipher sealCipher_;
    SecondCore sealSide_;  // used by the writer's thread only
    // A small write's records, length prefixes included; allocated on first use and kept.
    std::unique_ptr<std::uint8_t[]> batch_;
    bool noSender_ = false;  // a thread could not be started: everything on the caller's

    // Last, so they stop before anything their work touches goes away.
    std::unique_ptr<TunnelInbox> inbox_;
    std::unique_ptr<TunnelSealer> sealer_;
};

}  // namespace daverost
