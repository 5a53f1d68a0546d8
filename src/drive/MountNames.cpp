#include "drive/MountNames.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "drive/BridgeRules.h"

namespace daverost::mountnames {

namespace {

constexpr std::size_t maxNameBytes = 255;

// Code points of valid UTF-8; nothing otherwise.
std::optional<std::vector<char32_t>> decodeUtf8(const std::string& text) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    if (!bridge::isValidUtf8(data, text.size())) return std::nullopt;
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const std::uint8_t c = data[i];
        const std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
        char32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k <= extra; ++k) code = (code << 6) | (data[i + k] & 0x3F);
        out.push_back(code);
        i += extra + 1;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isControl(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029;
}

bool isLetterOrDigit(char32_t code) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (code < 0x80)
        return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    return utf8 && iswalnum_l(static_cast<wint_t>(code), utf8);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string volumeName(const std::string& deviceName) {
    std::string name = deviceName;
    for (char& c : name)
        if (c == '/' || c == ':') c = '-';
    const auto codes = decodeUtf8(name);
    if (!codes || name.empty() || name == "." || name == ".." || name.size() > maxNameBytes)
        return safeVolumeName;
    for (const char32_t code : *codes)
        if (isControl(code)) return safeVolumeName;
    return name;
}

std::string mountPrefix(const std::string& volume) {
    if (!bridge::isValidUtf8(reinterpret_cast<const std::uint8_t*>(volume.data()), volume.size()))
        return "/Android";
    static constexpr std::string_view allowed = "!$&'()*+,-./:;=@_~";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "/";
    for (const unsigned char c : volume) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           allowed.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string makeLocalDomain(const std::string& deviceName) {
    std::string text = deviceName;
    replaceAll(text, "+", "-Plus");
    replaceAll(text, " ", "-");
    replaceAll(text, "_", "-");
    std::string kept;
    if (const auto codes = decodeUtf8(text)) {
        for (const char32_t code : *codes)
            if (code == '-' || isLetterOrDigit(code)) appendUtf8(kept, code);
    }
    while (kept.find("--") != std::string::npos) replaceAll(kept, "--", "-");
    const std::size_t first = kept.find_first_not_of('-');
    kept = first == std::string::npos ? std::string()
                                      : kept.substr(first, kept.find_last_not_of('-') - first + 1);
    if (kept.empty()) kept = "Telefon-Android";
    return kept + ".local";
}

std::filesystem::path fallbackMountPoint(const std::filesystem::path& home, const std::string& volume) {
    return home / "Daverost" / volume;
}

}  // namespace daverost::mountnames
