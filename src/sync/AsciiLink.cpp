#include "sync/AsciiLink.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <memory>

namespace daverost::sync {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative and pass the
// comparison.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Spaces and non-ASCII bytes as "%XX"; everything else as it is.
std::string encodeWritten(std::string_view text) {
    std::string out;
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A percent sign passes unchanged, so an existing "%20" isn't encoded twice.
        if (byte < 0x80 && byte != ' ') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

// The unique_ptr closes the ICU handle on every return path.
std::optional<std::string> idnaHost(std::string_view host) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status),
        &uidna_close);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out(host.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna.get(), host.data(), static_cast<int32_t>(host.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // ICU reports an invalid name in info.errors while status may still be a success, so both are
    // checked. An output buffer that is too small shows up as a failed status.
    if (U_FAILURE(status) || info.errors != 0 || length <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

std::optional<std::string> asciiLink(std::string_view link) {
    const auto schemeEnd = link.find("://");
    // Without "://" there is no host to find, so the whole text is only percent-encoded.
    if (schemeEnd == std::string_view::npos) return encodeWritten(link);
    const std::size_t authorityStart = schemeEnd + 3;
    // When no path, query or fragment follows, npos is cut down to the end of the link.
    const std::size_t authorityEnd = std::min(link.find_first_of("/?#", authorityStart), link.size());
    const std::string_view authority = link.substr(authorityStart, authorityEnd - authorityStart);
    // The last "@" ends the user info, so earlier ones stay part of it.
    const auto at = authority.rfind('@');
    const std::size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
    std::string_view host = authority.substr(hostStart);
    std::string_view port;
    // A bracketed IPv6 address contains colons itself, so it isn't split; any port stays attached
    // to it and is copied along.
    if (!host.starts_with('[')) {
        if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
            // The port keeps its colon and can be appended as it is.
            port = host.substr(colon);
            host = host.substr(0, colon);
        }
    }
    std::string out(link.substr(0, authorityStart));
    if (at != std::string_view::npos) out += encodeWritten(authority.substr(0, hostStart));
    if (isAscii(host)) {
        out += host;  // checked as it is
    } else {
        const auto converted = idnaHost(host);
        if (!converted) return std::nullopt;
        out += *converted;
    }
    out += port;
    out += encodeWritten(link.substr(authorityEnd));
    return out;
}

}  // namespace daverost::sync
