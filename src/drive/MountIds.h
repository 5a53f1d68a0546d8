#pragma once

#include <optional>

namespace daverost::mountids {

// The id of the mount that the open handle `fd` is on (mountinfo's first field): unlike a path,
// it names the mount itself, whatever has been put in the path's way since.
std::optional<int> mountIdOf(int fd);

}  // namespace daverost::mountids
