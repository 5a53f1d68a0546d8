/*
 * Wraps OpenSSL's block coder. The decoder checks the text itself first, because EVP_DecodeBlock
 * skips surrounding white space and counts padding as decoded bytes.
 */
#include "platform/Base64.h"

#include <openssl/evp.h>

namespace daverost::platform {

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    // Four characters for each started group of three bytes: 5 bytes give 4 * (7 / 3) = 8. The NUL
    // that EVP_EncodeBlock adds lands on the string's own terminator.
    std::string out(4 * ((size + 2) / 3), '\0');
    if (size == 0) return out;
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return Bytes{};
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/';
        if (alphabet) {
            if (padding > 0) return std::nullopt;  // data after padding
            continue;
        }
        // In 8 characters, '=' at index 5 is refused (7 < 8) and at index 6 accepted.
        if (c != '=' || i + 2 < text.size()) return std::nullopt;  // '=' only in the last two places
        ++padding;
    }
    Bytes out(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) < padding) return std::nullopt;
    // "TQ==" decodes to 3 bytes, less 2 for padding: 1 byte.
    out.resize(static_cast<std::size_t>(decoded) - padding);
    return out;
}

}  // namespace daverost::platform
