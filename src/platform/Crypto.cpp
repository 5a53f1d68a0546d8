/*
 * Hashes, draws random bytes and does authenticated encryption with OpenSSL. AeadCipher sets the
 * key once in two contexts, one per direction, and each message then supplies only its nonce. The
 * free seal() and open() build such a cipher per call and keep the tag right behind the
 * ciphertext. Nothing here tracks nonces: the caller must never seal two messages with the same
 * key and nonce.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace daverost::platform::crypto {

Digest sha256(const void* data, std::size_t size) {
    Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}
Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}
void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_, data, size);
}
// Ends the computation and doesn't set the context up again, so one object hashes one message.
Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &length);
    return digest;
}

bool randomBytes(std::uint8_t* out, std::size_t size) {
    // An empty request succeeds without touching `out`, which may then be null. The upper limit is
    // there because RAND_bytes takes an int.
    return size == 0 || (size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1);
}

std::optional<Bytes> randomBytes(std::size_t size) {
    Bytes out(size);
    if (!randomBytes(out.data(), size)) return std::nullopt;
    return out;
}

namespace {

const EVP_CIPHER* cipherFor(Aead algorithm) {
    return algorithm == Aead::aes256Gcm ? EVP_aes_256_gcm() : EVP_chacha20_poly1305();
}

EVP_CIPHER_CTX* makeContext(Aead algorithm, const std::uint8_t* key, bool encrypt) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context) throw std::bad_alloc();
    // Set up in steps: the cipher first, then the nonce length, which depends on it, then the key.
    // The -1 keeps the direction chosen in the first call. The nonce stays unset until a message
    // comes.
    const int ok =
        EVP_CipherInit_ex(context, cipherFor(algorithm), nullptr, nullptr, nullptr, encrypt ? 1 : 0) &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonceLength), nullptr) &&
        EVP_CipherInit_ex(context, nullptr, nullptr, key, nullptr, -1);
    if (!ok) {
        EVP_CIPHER_CTX_free(context);
        throw std::runtime_error("AEAD setup failed");
    }
    return context;
}

}  // namespace

AeadCipher::AeadCipher(Aead algorithm, const std::uint8_t* key)
    : sealContext_(makeContext(algorithm, key, true)), openContext_(makeContext(algorithm, key, false)) {}

AeadCipher::~AeadCipher() {
    EVP_CIPHER_CTX_free(sealContext_);
    EVP_CIPHER_CTX_free(openContext_);
}

bool AeadCipher::seal(const std::uint8_t* nonce, const std::uint8_t* plaintext, std::size_t size,
                      std::uint8_t* out, std::uint8_t* tag, const std::uint8_t* aad, std::size_t aadSize) {
    if (size > INT_MAX || aadSize > INT_MAX) return false;
    int length = 0;
    // Null cipher and key keep those already set; the new nonce starts a new message.
    if (EVP_EncryptInit_ex(sealContext_, nullptr, nullptr, nullptr, nonce) != 1) return false;
    // A null output marks the bytes as additional data: covered by the tag, but not encrypted.
    if (aadSize > 0 && EVP_EncryptUpdate(sealContext_, nullptr, &length, aad, static_cast<int>(aadSize)) != 1)
        return false;
    if (size > 0 && EVP_EncryptUpdate(sealContext_, out, &length, plaintext, static_cast<int>(size)) != 1)
        return false;
    // Both ciphers give as many bytes as they take, so this adds no output; it completes the tag,
    // which can be read only afterwards.
    if (EVP_EncryptFinal_ex(sealContext_, out + size, &length) != 1) return false;
    return EVP_CIPHER_CTX_ctrl(sealContext_, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(tagLength), tag) == 1;
}

bool AeadCipher::open(const std::uint8_t* nonce, const std::uint8_t* ciphertext, std::size_t size,
                      const std::uint8_t* tag, std::uint8_t* out, const std::uint8_t* aad,
                      std::size_t aadSize) {
    if (size > INT_MAX || aadSize > INT_MAX) return false;
    int length = 0;
    if (EVP_DecryptInit_ex(openContext_, nullptr, nullptr, nullptr, nonce) != 1) return false;
    if (aadSize > 0 && EVP_DecryptUpdate(openContext_, nullptr, &length, aad, static_cast<int>(aadSize)) != 1)
        return false;
    // Writes plaintext before the tag has been checked, so `out` must not be used unless open()
    // returns true.
    if (size > 0 && EVP_DecryptUpdate(openContext_, out, &length, ciphertext, static_cast<int>(size)) != 1)
        return false;
    // OpenSSL needs the expected tag before the final step, which does the comparison. The cast is
    // only for the untyped parameter; the tag is read, not changed.
    if (EVP_CIPHER_CTX_ctrl(openContext_, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tagLength),
                            const_cast<std::uint8_t*>(tag)) != 1)
        return false;
    return EVP_DecryptFinal_ex(openContext_, out + size, &length) == 1;
}

std::optional<Bytes> seal(Aead algorithm, const Bytes& key, const Bytes& nonce, const Bytes& plaintext,
                          const Bytes& aad) {
    // The cipher reads fixed lengths through bare pointers, so a shorter key or nonce would be
    // read past its end.
    if (key.size() != keyLength || nonce.size() != nonceLength) return std::nullopt;
    AeadCipher cipher(algorithm, key.data());
    // Ciphertext first, tag behind it: 100 bytes of plaintext give 100 + tagLength.
    Bytes out(plaintext.size() + tagLength);
    if (!cipher.seal(nonce.data(), plaintext.data(), plaintext.size(), out.data(),
                     out.data() + plaintext.size(), aad.data(), aad.size()))
        return std::nullopt;
    return out;
}

std::optional<Bytes> open(Aead algorithm, const Bytes& key, const Bytes& nonce, const Bytes& sealed,
                          const Bytes& aad) {
    // Input shorter than a tag would make the subtraction below wrap. Exactly one tag is valid
    // input: an empty message, still authenticated.
    if (key.size() != keyLength || nonce.size() != nonceLength || sealed.size() < tagLength)
        return std::nullopt;
    AeadCipher cipher(algorithm, key.data());
    const std::size_t size = sealed.size() - tagLength;
    Bytes out(size);
    if (!cipher.open(nonce.data(), sealed.data(), size, sealed.data() + size, out.data(), aad.data(),
                     aad.size()))
        return std::nullopt;
    return out;
}

}  // namespace daverost::platform::crypto
