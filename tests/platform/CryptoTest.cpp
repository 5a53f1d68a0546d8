/*
 * Checks hashing, authenticated encryption, random bytes and Base64 against fixed answers and
 * against altered input. The known answers pin the exact output, while sealing and opening again
 * shows that the two directions agree. Failure is an empty optional, so the tests keep it apart
 * from a success that yields no bytes.
 */
#include <gtest/gtest.h>

#include "platform/Base64.h"
#include "platform/Crypto.h"

namespace daverost::platform {
namespace {

// Reads two digits at a time, so "0aff" gives 0x0a and 0xff. The bound i + 1 < size drops an odd
// last digit and, by not subtracting from an unsigned size, also holds for an empty string.
Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(CryptoTest, Sha256KnownAnswer) {
    const auto digest = crypto::sha256(toBytes("abc"));
    EXPECT_EQ(Bytes(digest.begin(), digest.end()),
              fromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // Splitting the input over several updates must not change the digest.
    crypto::Sha256 pieces;
    pieces.update("a", 1);
    pieces.update("bc", 2);
    EXPECT_EQ(pieces.finish(), digest);
}

// RFC 8439 section 2.8.2 and a NIST GCM vector (test case 16 of the GCM paper, AES-256).
TEST(CryptoTest, AeadKnownAnswers) {
    const Bytes key = fromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const Bytes nonce = fromHex("070000004041424344454647");
    const Bytes aad = fromHex("50515253c0c1c2c3c4c5c6c7");
    const Bytes plaintext = toBytes(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
        "sunscreen would be it.");
    const auto sealed = crypto::seal(crypto::Aead::chaCha20Poly1305, key, nonce, plaintext, aad);
    ASSERT_TRUE(sealed);
    // The tag is the last 16 bytes of the sealed output. It depends on the ciphertext and the
    // additional data, so comparing it alone also shows up a mistake in either.
    EXPECT_EQ(Bytes(sealed->end() - 16, sealed->end()), fromHex("1ae10b594f09e26a7e902ecbd0600691"));

    const Bytes gcmKey = fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const Bytes gcmNonce = fromHex("cafebabefacedbaddecaf888");
    // These 60 bytes are three full AES blocks and one of 12 bytes, so the partly filled last
    // block is covered too.
    const Bytes gcmPlain = fromHex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16a"
        "edf5aa0de657ba637b39");
    const Bytes gcmAad = fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const auto gcm = crypto::seal(crypto::Aead::aes256Gcm, gcmKey, gcmNonce, gcmPlain, gcmAad);
    ASSERT_TRUE(gcm);
    EXPECT_EQ(Bytes(gcm->end() - 16, gcm->end()), fromHex("76fc6ece0f4e1768cddf8853bb2d551b"));
    EXPECT_EQ(crypto::open(crypto::Aead::aes256Gcm, gcmKey, gcmNonce, *gcm, gcmAad), gcmPlain);
}

TEST(CryptoTest, OpenRejectsAnyChange) {
    const Bytes key(32, 7), nonce(12, 1);
    for (auto algorithm : {crypto::Aead::aes256Gcm, crypto::Aead::chaCha20Poly1305}) {
        auto sealed = *crypto::seal(algorithm, key, nonce, toBytes("hello"));
        EXPECT_EQ(crypto::open(algorithm, key, nonce, sealed), toBytes("hello"));
        // Flips one bit of one byte at a time, in the five ciphertext bytes and then in the tag,
        // and starts again from a fresh copy so that changes never add up.
        for (std::size_t i = 0; i < sealed.size(); ++i) {
            auto tampered = sealed;
            tampered[i] ^= 0x01;
            EXPECT_FALSE(crypto::open(algorithm, key, nonce, tampered)) << "byte " << i;
        }
        EXPECT_FALSE(crypto::open(algorithm, Bytes(32, 8), nonce, sealed));
        EXPECT_FALSE(crypto::open(algorithm, key, Bytes(12, 2), sealed));
        // Fifteen bytes can't hold a 16-byte tag, so this length must be refused before the tag
        // size is taken off it.
        EXPECT_FALSE(crypto::open(algorithm, key, nonce, Bytes(15, 0)));
        // An empty plaintext seals to a tag alone and opens to empty Bytes, which is a success and
        // not the empty optional of a failure.
        EXPECT_EQ(crypto::open(algorithm, key, nonce, *crypto::seal(algorithm, key, nonce, {})), Bytes{});
    }
}

TEST(CryptoTest, RandomBytesDiffer) {
    EXPECT_NE(*crypto::randomBytes(32), *crypto::randomBytes(32));
    EXPECT_EQ(crypto::randomBytes(0)->size(), 0u);
}

TEST(Base64Test, StrictDecoding) {
    // An empty decoded marks a text that must be refused; the row with "" expects a success with
    // no bytes.
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"+/+/", "\xfb\xff\xbf"},
        {"Zg=", std::nullopt},  // length not a multiple of four
        {"Z===", std::nullopt},
        {"=Zm9", std::nullopt},
        {"Zg=a", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zm 9", std::nullopt},
        {"Zm-_", std::nullopt},
    };
    // As an example, +/+/ holds the values 62, 63, 62, 63, whose 24 bits regroup into fb ff bf. It
    // covers the two symbols that the URL alphabet replaces with - and _, which are refused here.
    for (const auto& c : cases) {
        const auto decoded = base64Decode(c.text);
        if (c.decoded) {
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(toString(*decoded), *c.decoded) << c.text;
            // Encoding must give back the very same text, padding included.
            EXPECT_EQ(base64Encode(*decoded), c.text);
        } else {
            EXPECT_FALSE(decoded) << c.text;
        }
    }
}

}  // namespace
}  // namespace daverost::platform
