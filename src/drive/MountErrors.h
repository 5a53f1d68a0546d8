#pragma once

#include <string>

#include "link/ServiceError.h"

namespace daverost::mounterrors {

// The codes the mount messages use are the ones the desktop's WebDAV tools report: 60 for a
// time-out, 61 for a refused connection, 19 for a missing device. Linux numbers them otherwise;
// this is the one place that translates.
int codeForErrno(int linuxErrno);

inline constexpr const char* domain = "FinderMountManager";
inline constexpr const char* serverUnavailable =
    "Serwer w aplikacji Daverost na telefonie jest wyłączony lub niedostępny. Włącz usługę w aplikacji na "
    "telefonie "
    "i spróbuj ponownie.";

// The error of a failed mount with `code`: the server-unavailable text for 60, 61 and 19, the
// generic one with the code otherwise.
ServiceError mountFailure(int code);

// The error of a mount refused because `folder` is not a real folder of this user's (a link, a
// file, another account's folder); its code is that of a refused access.
ServiceError notOwnFolder(const std::string& folder);

// The error of a mount refused because the path of the app's data folder, where davfs2's
// configuration is written, holds what davfs2 would read as more options or lines (a "," or a
// line break); its code is that of an invalid argument.
ServiceError unusableDataFolder(const std::string& folder);

}  // namespace daverost::mounterrors
