#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Socket.h"

namespace daverost::sync {

constexpr std::size_t maxFileNameBytes = 255;

// The one cleaner of every file name the phone gives: UTF-8 (bad bytes replaced), "/" and "\" as
// "-", no control characters (C1 and the line and paragraph separators too), no marks that
// reorder text ("\u202Egpj.exe" would show as "exe.jpg"), trimmed, no leading dots, at most 200
// characters and maxFileNameBytes bytes. Empty when nothing is left; never "." or "..".
std::string cleanPhoneFileName(const std::string& name);

// A name the phone gave for an upload, made safe for a file in the Downloads folder: its last
// path component, cleaned, "plik_" + seconds when nothing is left. Never ".", ".." or a path.
std::string safeReceivedFileName(const std::string& requested, std::int64_t unixSeconds);

// The name for the n-th clash (0: the name itself): "photo (n).jpg", "notes (n)"; the base is
// shortened, at a character boundary, so the name fits maxFileNameBytes of UTF-8.
std::string clashName(const std::string& safeName, unsigned n);

// A file created for one upload. Its name was new: it was created exclusively.
struct CreatedFile {
    platform::UniqueFd fd;
    std::filesystem::path path;
};

// Creates the first free name of the clash series in `folder` with O_EXCL|O_NOFOLLOW, so two
// uploads never share a file and no existing file or link is followed or overwritten. Nothing
// when the folder can't be opened or a creation fails for another reason than a clash.
std::optional<CreatedFile> createReceivedFile(const std::filesystem::path& folder,
                                              const std::string& safeName);

}  // namespace daverost::sync
