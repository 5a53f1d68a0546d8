#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Socket.h"

namespace daverost::sync {

constexpr std::size_t maxFileNameBytes = 255;

// A name the phone gave, made safe for a file in the Downloads folder: its last path component,
// "/" and "\" as "-", no control characters, trimmed, no leading dots, at most 200 characters,
// "plik_" + seconds when nothing is left. Never ".", ".." or a path.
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
