#pragma once

#include <filesystem>
#include <optional>

namespace daverost::mountusers {

// The id of the mount that the open handle `fd` is on (mountinfo's first field). The id stays
// with a mount after a lazy detach, when its path no longer leads to it.
std::optional<int> mountIdOf(int fd);

// Whether any process (that /proc lets this one see) has a file open for writing in the mount
// `mountId`: davfs2 uploads such a file only once it is closed.
bool anyOpenForWriting(int mountId, const std::filesystem::path& proc = "/proc");

}  // namespace daverost::mountusers
