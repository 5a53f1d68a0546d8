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

#include "platform/Bytes.h"
#include "platform/Crypto.h"

namespace daverost {

// An authenticated, encrypted byte stream over a connected TCP socket, keyed from the pre-shared
// key. After a salt exchange both ends derive one AES-256-GCM session key; the stream travels as
// records (4-byte big-endian length, ciphertext, 16-byte tag) with a per-direction counter nonce.
// One reader and one writer may work at once from different threads. For bulk traffic each
// direction starts helper threads of its own that seal or open parts of a large batch.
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
    // Writes and runs of received records worth at least this many full records are sealed or
    // opened by the caller and helper threads side by side: two for writing (the sender's side of
    // TCP is the heavier one), one for reading.
    static constexpr std::size_t parallelRecords = 4;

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
    // Records that have already arrived behind it are taken off the socket with it (never past
    // a bad length), so once the tunnel is made its socket is read only through the tunnel.
    std::optional<Bytes> readChunk();
    // The same into a buffer the caller reuses, so a long stream reads without allocating.
    bool readChunkInto(Bytes& plaintext);

    // Raw socket I/O outside the record layer (the handshake; the receiver reads the magic).
    static std::optional<Bytes> readRawExact(int fd, std::size_t count);
    static bool writeRawPtr(int fd, const void* rawPtr, std::size_t count);

    int fd() const { return fd_; }

  private:
    enum class Role { client, server };
    class Helper;
    // Up to 16 records are taken off the socket at once, and a run of them opened side by side.
    static constexpr std::size_t maxInboxRecords = 16;
    static constexpr std::size_t inboxSize = maxInboxRecords * (4 + maxRecordLength) + 4;
    // Records as they arrived: [begin, checked) are `whole` records not handed out yet, then
    // what has come of the next one, up to `end`.
    struct Inbox {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t begin = 0;
        std::size_t checked = 0;
        std::size_t end = 0;
        std::size_t whole = 0;
        // How many of `arrived` bytes behind `end` may be taken: all, or up to and including a
        // refused length prefix.
        std::size_t takeable(std::size_t arrived) const;
        bool refused() const;  // the length prefix at `checked` is out of range
        void advance();        // moves `checked` past records that have become whole
    };
    // Grown on demand and kept, so that steady traffic allocates nothing.
    struct RecordBuffer {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::uint8_t* reserve(std::size_t size);
    };

    VeskTunnel(int fd, bool ownsFd, Role role, const platform::crypto::Digest& sessionKey);
    static std::unique_ptr<VeskTunnel> make(int fd, bool ownsFd, Role role, Key psk, const Salt& clientSalt,
                                            const Salt& serverSalt);
    // Seals `size` bytes as consecutive records numbered from `seq` into `out`; the bytes sealed.
    std::optional<std::size_t> sealRecords(platform::crypto::AeadCipher& cipher, const std::uint8_t* in,
                                           std::size_t size, std::uint64_t seq, std::uint8_t* out) const;
    // The same for one batch, with the helpers' hands when the batch is large. Needs writeLock_.
    std::optional<std::size_t> sealBatch(const std::uint8_t* in, std::size_t size, std::uint64_t seq,
                                         std::uint8_t* out);
    // Takes bytes into the inbox. Waiting: until a record is whole (false on end of stream, an
    // error, a time-out or a refused length). Not waiting: whatever has already arrived, leaving
    // any failure for the next waiting call to meet. Needs readLock_.
    bool receive(bool wait);
    // The helper of one direction, started on first use; nothing when no thread can be started.
    Helper* helperFor(std::unique_ptr<Helper>& slot);

    const int fd_;
    const bool ownsFd_;
    std::array<std::uint8_t, 4> sendDir_;
    std::array<std::uint8_t, 4> recvDir_;

    std::mutex readLock_;
    std::uint64_t readSeq_ = 0;
    platform::crypto::AeadCipher openCipher_;
    platform::crypto::AeadCipher helperOpenCipher_;  // the read helper's own context
    Inbox inbox_;
    // Records opened ahead of the caller (plaintext, whether it opened): the first `openedCount_`,
    // handed out from `nextOpened_` on. Their buffers are kept for the next run.
    std::vector<std::pair<Bytes, bool>> opened_;
    std::size_t openedCount_ = 0;
    std::size_t nextOpened_ = 0;

    std::mutex writeLock_;
    std::uint64_t writeSeq_ = 0;
    platform::crypto::AeadCipher sealCipher_;
    static constexpr std::size_t writeHelperCount = 2;
    std::array<platform::crypto::AeadCipher, writeHelperCount> helperSealCiphers_;  // one each
    // Whole records, length prefixes included: up to `batchRecords` of them leave in one send.
    RecordBuffer writeBuffer_;

    // Last, so they stop before anything their work touches goes away.
    std::unique_ptr<Helper> readHelper_;
    std::array<std::unique_ptr<Helper>, writeHelperCount> writeHelpers_;
};

}  // namespace daverost
