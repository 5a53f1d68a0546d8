#pragma once

#include <filesystem>
#include <string>

namespace daverost::mountfolder {

// Readies <home>/Daverost/<volume> (mountnames::fallbackMountPoint) for davfs2 to mount on.
// Each of the two folders is made (0700) where missing, then opened through its parent's handle
// without following a link, and must be a real folder owned by this user; it is then made
// private to the user. A link, a file or another account's folder in either place is refused
// with a ServiceError naming it, before anything is made inside it.
void prepare(const std::filesystem::path& home, const std::string& volume);

}  // namespace daverost::mountfolder
