#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/Bytes.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace daverost::platform::crypto {

using Digest = std::array<std::uint8_t, 32>;
constexpr std::size_t keyLength = 32;
constexpr std::size_t nonceLength = 12;
constexpr std::size_t tagLength = 16;

Digest sha256(const void* data, std::size_t size);
inline Digest sha256(const Bytes& data) {
    return sha256(data.data(), data.size());
}

// SHA-256 over data given in pieces.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    Digest finish();

  private:
    EVP_MD_CTX* context_;
};

// Fills `out` from the system's secure random generator; false when it fails.
bool randomBytes(std::uint8_t* out, std::size_t size);
std::optional<Bytes> randomBytes(std::size_t size);

enum class Aead { aes256Gcm, chaCha20Poly1305 };

// One AEAD key with its cipher contexts set up once, for many records. Not thread-safe: give
// each direction of a stream its own instance or a lock.
class AeadCipher {
  public:
    AeadCipher(Aead algorithm, const std::uint8_t* key);  // key of `keyLength` bytes
    ~AeadCipher();
    AeadCipher(const AeadCipher&) = delete;
    AeadCipher& operator=(const AeadCipher&) = delete;

    // Encrypts `size` bytes into `out` (same size) and writes the tag to `tag`.
    bool seal(const std::uint8_t* nonce, const std::uint8_t* plaintext, std::size_t size, std::uint8_t* out,
              std::uint8_t* tag, const std::uint8_t* aad = nullptr, std::size_t aadSize = 0);
    // Decrypts and authenticates; false (with `out` unspecified) on a wrong tag.
    bool open(const std::uint8_t* nonce, const std::uint8_t* ciphertext, std::size_t size,
              const std::uint8_t* tag, std::uint8_t* out, const std::uint8_t* aad = nullptr,
              std::size_t aadSize = 0);

  private:
    EVP_CIPHER_CTX* sealContext_;
    EVP_CIPHER_CTX* openContext_;
};

// One-shot forms: ciphertext followed by the 16-byte tag.
std::optional<Bytes> seal(Aead algorithm, const Bytes& key, const Bytes& nonce, const Bytes& plaintext,
                          const Bytes& aad = {});
std::optional<Bytes> open(Aead algorithm, const Bytes& key, const Bytes& nonce, const Bytes& sealed,
                          const Bytes& aad = {});

}  // namespace daverost::platform::crypto
