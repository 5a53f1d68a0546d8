#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drive/HttpHead.h"
#include "platform/Bytes.h"

namespace daverost::bridge {

// The relay target and credentials of one connection, read once under the bridge's lock.
struct TargetSnapshot {
    std::string host;
    std::int64_t port = 0;
    std::string authToken;
    std::string encodedMountPrefix;
    std::string ownLabel;  // the bridge's Bonjour host ("Pixel-7.local"), may be empty
    // The Authorization value of this session's mount ("Basic …"); never sent to the phone.
    std::string sessionCredential;
};

// The Authorization value for a user name and password ("Basic " + base64 of "user:password").
std::string basicCredential(const std::string& user, const std::string& password);

// Whether the head carries exactly `credential` as its Authorization (compared in constant time).
bool carriesCredential(const HttpHead& head, std::string_view credential);

// A request a web page made (an image, a script, a form): Sec-Fetch-Site present and neither
// "none" nor "same-origin".
bool isCrossSiteRequest(const HttpHead& head);

// The path as the phone sees it: the mount prefix P taken off. "P" and "P/" give "/", "P/x"
// gives "/x"; anything else (P empty included) stays as it is.
std::string stripPrefix(const std::string& path, const std::string& prefix);

// The prefix as the client spelled it at the start of `path` (its escapes kept), where
// stripPrefix takes it off; otherwise the prefix itself. Listings answer in the client's
// spelling, so it recognises the resource it asked for.
std::string spelledPrefix(const std::string& path, const std::string& prefix);

// Whether a Host value names this bridge: a loopback address, "localhost" or the bridge's own
// label, each with an optional port. Anything else may be a page that rebound a name to
// 127.0.0.1, and must not get the phone's credentials.
bool isAllowedHost(std::string_view hostValue, std::string_view ownLabel);

// What the bridge answers itself, for requests the computer's own bookkeeping makes.
enum class LocalRule {
    none,              // forward to the phone
    metadataOk,        // "/.metadata_never_index": 200, empty
    metadataNotFound,  // Spotlight, trash, thumbnails, volume icon: 404
    sideFile,          // "._" side files and ".DS_Store": the in-memory store
};
LocalRule localRule(std::string_view method, std::string_view strippedPath);

// The last path component (a trailing "/" ignored).
std::string_view lastComponent(std::string_view path);

// The canned answers of the local rules.
inline constexpr std::string_view okEmpty =
    "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view notFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view created =
    "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view noContent =
    "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view lockGranted =
    "HTTP/1.1 200 OK\r\nLock-Token: <nlcbktknpdadaks:ycxdr-mv>\r\nContent-Length: 0\r\nConnection: "
    "close\r\n\r\n";
inline constexpr std::string_view badRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view unauthorized =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Daverost\"\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";
inline constexpr std::string_view forbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view badGateway =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The Content-Length of a head as the side-file store reads it: absent, malformed or negative
// count as 0.
std::int64_t sideFileContentLength(const HttpHead& head);

// Rewrites a request head for the phone: the request line gets the stripped path, Host the
// target, Authorization the phone's Basic credentials (when the client sent none, or sent the
// session's own, and a token is set, as the first header line), Destination and the If header's resource tags
// the target and the stripped path.
void rewriteRequestHead(HttpHead& head, const std::string& strippedTarget, const TargetSnapshot& target);

// A Destination value for the phone: the path of the value (absolute URL or path) with the
// prefix taken off, on the target's host and port.
std::string rewriteDestination(std::string_view value, const TargetSnapshot& target);

// An If header for the phone: each resource tag (the "<URL>" outside parentheses) rewritten like
// a Destination, so the phone finds the locks it handed out on the paths it knows.
std::string rewriteIfHeader(std::string_view value, const TargetSnapshot& target);

// The href elements of a listing moved under the prefix: every "<D:href>/" becomes
// "<D:href>" + prefix + "/" (an "&" of the prefix as "&amp;"). Bodies that are not valid UTF-8
// stay as they are.
Bytes rewritePropfindBody(const Bytes& body, const std::string& prefix);

// A final response head made to end the connection: the client must open a new connection for
// its next request, so every request passes the same checks and rewriting.
void makeClosing(HttpHead& responseHead);

}  // namespace daverost::bridge
