#pragma once

#include <filesystem>
#include <string>

#include "platform/Socket.h"

namespace daverost::mountfolder {

// ~/Daverost as it was checked, held open: what is mounted is looked for through it, whatever
// its path leads to by then.
struct Checked {
    platform::UniqueFd folder;
    std::string volume;  // the phone's folder in it
};

// Readies <home>/Daverost/<volume> (mountnames::fallbackMountPoint) for davfs2 to mount on.
// Each of the two folders is made (0700) where missing, then opened through its parent's handle
// without following a link, and must be a real folder owned by this user; it is then made
// private to the user. A link, a file or another account's folder in either place is refused
// with a ServiceError naming it, before anything is made inside it.
Checked prepare(const std::filesystem::path& home, const std::string& volume);

// Whether the mount `mountId` is the one the checked ~/Daverost shows under the volume's name
// (no link followed): swapping either folder for a link after the check leads davfs2 elsewhere.
bool holdsMount(const Checked& checked, int mountId);

}  // namespace daverost::mountfolder
