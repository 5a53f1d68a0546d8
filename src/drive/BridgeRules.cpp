/*
 * Decides how a local WebDAV bridge treats a request and rewrites it for the phone. One group of
 * functions judges the request: its credential, its origin, its host, and whether it can be
 * answered locally. The other changes what is passed on: rewriteRequestHead replaces the target,
 * host and credential and sends the path-bearing headers through rewriteDestination, which shares
 * its prefix matching with stripPrefix. The functions keep no state; what they need about the
 * phone comes in a TargetSnapshot.
 */
#include "drive/BridgeRules.h"

#include <arpa/inet.h>

#include <array>
#include <string>

#include "drive/PropfindRewriter.h"
#include "platform/AsciiText.h"
#include "platform/Base64.h"
#include "platform/Log.h"
#include "platform/PercentEncoding.h"
#include "platform/Utf8.h"

namespace daverost::bridge {

namespace {

// One character of a path as it decodes: "%XX" (hex in either case) is one byte; anything else,
// a "%" that starts no valid escape included, stands for itself.
struct PathUnit {
    char byte;
    // Characters taken up in the source text: 3 for a valid escape, otherwise 1. It also tells an
    // escaped "/" from a plain one.
    std::size_t length;
    // An escaped "/" is part of a name, never a separator.
    bool sameAs(const PathUnit& other) const {
        // "%41" equals "A" and "%2F" equals "%2f", but "%2F" differs from "/".
        return byte == other.byte && (byte != '/' || (length == 1) == (other.length == 1));
    }
};

PathUnit unitAt(std::string_view text, std::size_t at) {
    // Both hex digits must lie within the text, so a "%" or "%4" at the very end is read as plain
    // characters.
    if (text[at] == '%' && at + 2 < text.size()) {
        const int high = platform::hexDigitValue(text[at + 1]);
        const int low = platform::hexDigitValue(text[at + 2]);
        if (high >= 0 && low >= 0) return {static_cast<char>(high * 16 + low), 3};
    }
    return {text[at], 1};
}

// How many characters at the start of `path` mean the same as all of `prefix`; npos when they
// don't.
std::size_t matchedLength(std::string_view path, std::string_view prefix) {
    // The two positions advance separately because the spellings may differ in length: prefix "/a
    // b" against path "/a%20b/c" ends with 4 characters read from the prefix and 6 from the path.
    std::size_t at = 0;
    for (std::size_t in = 0; in < prefix.size();) {
        if (at >= path.size()) return std::string_view::npos;
        const PathUnit wanted = unitAt(prefix, in);
        const PathUnit unit = unitAt(path, at);
        if (!unit.sameAs(wanted)) return std::string_view::npos;
        in += wanted.length;
        at += unit.length;
    }
    return at;
}

}  // namespace

namespace {

// Where the prefix ends in `path` when it can be taken off; npos otherwise.
std::size_t prefixEnd(const std::string& path, const std::string& prefix) {
    if (prefix.empty()) return std::string::npos;
    // Clients encode paths their own way (escaped sub-delimiters, lower-case hex, a bare "%"):
    // the prefix matches on what the text means, and the rest goes on as the client wrote it.
    const std::size_t length = matchedLength(path, prefix);
    // The match must end at a name's end: "/dav" comes off "/dav" and "/dav/x" but not "/davx".
    if (length == std::string_view::npos || (length < path.size() && path[length] != '/'))
        return std::string::npos;
    return length;
}

}  // namespace

std::string stripPrefix(const std::string& path, const std::string& prefix) {
    const std::size_t end = prefixEnd(path, prefix);
    if (end == std::string::npos) return path;
    // A path equal to the prefix is the root of the share, and a request target can't be empty.
    return end == path.size() ? "/" : path.substr(end);
}

// Returns the prefix as the client wrote it, so "/%64av/x" with prefix "/dav" gives "/%64av".
// Without a match the given prefix comes back.
std::string spelledPrefix(const std::string& path, const std::string& prefix) {
    const std::size_t end = prefixEnd(path, prefix);
    return end == std::string::npos ? prefix : path.substr(0, end);
}

std::string basicCredential(const std::string& user, const std::string& password) {
    const std::string pair = user + ":" + password;
    return "Basic " + platform::base64Encode(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size());
}

bool carriesCredential(const HttpHead& head, std::string_view credential) {
    const auto value = head.value("Authorization");
    // An empty credential matches nothing, so an unset one can't let a request in. A repeated
    // header is refused because it would be unclear which value counts.
    if (!value || head.count("Authorization") != 1 || credential.empty() ||
        value->size() != credential.size())
        return false;
    // Differences are gathered over the full length with no early exit, so the time taken doesn't
    // show where the first wrong byte is.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < credential.size(); ++i)
        difference |= static_cast<unsigned char>((*value)[i] ^ credential[i]);
    return difference == 0;
}

bool isCrossSiteRequest(const HttpHead& head) {
    // Browsers send this header and other clients usually don't, so its absence isn't held against
    // the request. Once present, "same-site", an empty value or a repeated header counts as
    // cross-site.
    if (head.count("Sec-Fetch-Site") == 0) return false;
    const auto value = head.value("Sec-Fetch-Site");
    const std::string_view site = value ? platform::trimmedSpacesAndTabs(*value) : std::string_view();
    return head.count("Sec-Fetch-Site") > 1 || !(platform::equalsIgnoringAsciiCase(site, "none") ||
                                                 platform::equalsIgnoringAsciiCase(site, "same-origin"));
}

// Accepts loopback names and addresses and the bridge's own label, with an optional port. Checking
// the name keeps out web pages whose own domain has been made to resolve to this machine.
bool isAllowedHost(std::string_view value, std::string_view ownLabel) {
    value = platform::trimmedSpacesAndTabs(value);
    std::string_view name = value;
    // An IPv6 address has colons of its own, so it must be in brackets before a port can be told
    // apart.
    if (value.starts_with('[')) {
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) return false;
        name = value.substr(1, close - 1);
        const std::string_view rest = value.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return false;
        return name == "::1";
    }
    const std::size_t colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view port = value.substr(colon + 1);
        if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
        name = value.substr(0, colon);
    }
    // A fully qualified name may end in one dot, so "localhost." is the same as "localhost".
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    if (name.empty()) return false;
    if (platform::equalsIgnoringAsciiCase(name, "localhost")) return true;
    std::string_view label = ownLabel;
    if (!label.empty() && label.back() == '.') label.remove_suffix(1);
    if (!label.empty() && platform::equalsIgnoringAsciiCase(name, label)) return true;
    in_addr address{};
    const std::string text(name);
    // The whole 127 block is loopback, so just the top byte counts: 0x7F010203 shifted right by 24
    // is 0x7F, or 127. inet_pton takes nothing but four full decimal parts, so a longer name that
    // merely begins like an address fails.
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::string_view lastComponent(std::string_view path) {
    // A folder's path may end in a slash: "/a/b/" gives "b". The root "/" gives an empty name.
    if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

LocalRule localRule(std::string_view method, std::string_view path) {
    if (path == "/.metadata_never_index" && (method == "GET" || method == "HEAD"))
        return LocalRule::metadataOk;
    static constexpr std::array<std::string_view, 8> systemFolders{
        "/.Spotlight-V100",       "/.fseventsd",       "/.Trashes",
        "/.TemporaryItems",       "/.VolumeIcon.icns", "/.apdisk",
        "/.ql_disablethumbnails", "/.ql_disablecache"};
    if (method == "GET" || method == "HEAD" || method == "PROPFIND") {
        // Compared by beginning, so whatever lies inside these folders is covered too. This comes
        // before the side file test: GET "/.Trashes/._a" is metadataNotFound, while PUT of the
        // same path is sideFile.
        for (const auto folder : systemFolders)
            if (path.starts_with(folder)) return LocalRule::metadataNotFound;
    }
    const std::string_view last = lastComponent(path);
    if (last.starts_with("._") || last == ".DS_Store") {
        static constexpr std::array<std::string_view, 7> handled{"PUT", "DELETE", "LOCK",    "UNLOCK",
                                                                 "GET", "HEAD",   "PROPFIND"};
        for (const auto name : handled)
            if (method == name) return LocalRule::sideFile;
    }
    return LocalRule::none;
}

std::int64_t sideFileContentLength(const HttpHead& head) {
    const auto value = head.value("Content-Length");
    if (!value) return 0;
    try {
        std::size_t used = 0;
        const long long parsed = std::stoll(*value, &used, 10);
        // stoll stops quietly at the first character it can't use, so "12abc" would pass as 12;
        // comparing the used length turns it into 0.
        if (used != value->size() || parsed < 0) return 0;
        return parsed;
    } catch (const std::exception& error) {  // std::stoll's invalid_argument or out_of_range
        platform::logf("LocalhostBridge", "Content-Length nieczytelny (%s): %s", value->c_str(),
                       error.what());
        return 0;
    }
}

std::string rewriteDestination(std::string_view value, const TargetSnapshot& target) {
    value = platform::trimmedSpacesAndTabs(value);
    std::string path;
    const std::size_t scheme = value.find("://");
    // The search starts after "://", so the slash found begins the path; the client's scheme, host
    // and port are dropped and the target's put in their place.
    const std::size_t slash =
        scheme == std::string_view::npos ? std::string_view::npos : value.find('/', scheme + 3);
    if (slash != std::string_view::npos) {
        path = std::string(value.substr(slash));
    } else {
        path = std::string(value);
        if (!path.starts_with('/')) path.insert(path.begin(), '/');
    }
    return "http://" + target.host + ":" + std::to_string(target.port) +
           stripPrefix(path, target.encodedMountPrefix);
}

std::string rewriteIfHeader(std::string_view value, const TargetSnapshot& target) {
    std::string out;
    int depth = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c == '(') ++depth;
        // The depth never falls below zero, so a stray ")" can't make later tags look nested.
        if (c == ')' && depth > 0) --depth;
        // Only resource tags stand outside the parentheses; lock tokens inside them stay.
        const std::size_t end = c == '<' && depth == 0 ? value.find('>', at) : std::string_view::npos;
        // A "<" that is never closed is also copied as it stands.
        if (end == std::string_view::npos) {
            out += c;
            continue;
        }
        out += '<' + rewriteDestination(value.substr(at + 1, end - at - 1), target) + '>';
        // Continues at the ">", which the loop's own step then passes, so the tag isn't copied
        // twice.
        at = end;
    }
    return out;
}

void rewriteRequestHead(HttpHead& head, const std::string& strippedTarget, const TargetSnapshot& target) {
    // A start line that can't be parsed is left as it is.
    if (auto line = parseRequestLine(head.startLine); line && line->target != strippedTarget)
        head.startLine = line->method + " " + strippedTarget + " " + line->version;
    for (auto& [name, value] : head.headers) {
        if (platform::equalsIgnoringAsciiCase(name, "Host"))
            value = target.host + ":" + std::to_string(target.port);
        if (platform::equalsIgnoringAsciiCase(name, "Destination")) value = rewriteDestination(value, target);
        if (platform::equalsIgnoringAsciiCase(name, "If")) value = rewriteIfHeader(value, target);
    }
    // The session's own credential proves who is asking here; the phone gets its own instead.
    if (!target.sessionCredential.empty() && carriesCredential(head, target.sessionCredential))
        head.remove("Authorization");
    // This must follow the removal above, or the session's credential would still count as present
    // and the token would not be added. An Authorization header of another kind is passed on
    // unchanged.
    if (!target.authToken.empty() && head.count("Authorization") == 0)
        head.headers.insert(head.headers.begin(),
                            {"Authorization", basicCredential(target.authToken, target.authToken)});
}

Bytes rewritePropfindBody(const Bytes& body, const std::string& prefix) {
    PropfindRewriter rewriter(prefix);
    std::string out;
    out.reserve(body.size() + body.size() / 8);
    // If the rewriter fails at either step, the partial output is dropped and the original body
    // returned whole.
    if (!rewriter.feed(body.data(), body.size(), out) || !rewriter.finish(out)) return body;
    return Bytes(out.begin(), out.end());
}

void makeClosing(HttpHead& head) {
    // Keep-Alive describes a connection that stays open, which would contradict the "close" set
    // next.
    head.remove("Keep-Alive");
    head.set("Connection", "close");
}

}  // namespace daverost::bridge
