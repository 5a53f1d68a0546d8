/*
 * Readies the two nested folders a mount goes on and later tells whether a given mount landed
 * there. prepare goes down from the home folder handle by handle, and holdsMount looks the volume
 * up through the handle prepare returned, so that one must stay open in between.
 */
#include "drive/MountFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "drive/MountErrors.h"
#include "drive/MountIds.h"
#include "platform/Socket.h"

namespace daverost::mountfolder {

namespace {

// `name` inside the folder open as `parent`, made where missing, opened without following a
// link and required to be a folder of this user's, with group and others shut out.
platform::UniqueFd ownFolder(int parent, const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // An existing entry of any kind passes here; the open and the owner check below decide whether
    // it is acceptable.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        throw mounterrors::mountFailure(mounterrors::codeForErrno(errno));
    platform::UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw mounterrors::notOwnFolder(path.string());
    // Only the owner's bits are kept: 0755 becomes 0700, and 0500 would not be widened.
    if ((info.st_mode & 077) != 0) ::fchmod(fd.get(), info.st_mode & 0700);
    return fd;
}

}  // namespace

Checked prepare(const std::filesystem::path& home, const std::string& volume) {
    const platform::UniqueFd homeFd(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!homeFd) throw mounterrors::mountFailure(mounterrors::codeForErrno(errno));
    const auto folder = home / "Daverost";
    Checked checked{ownFolder(homeFd.get(), folder), volume};
    // The handle is dropped at once, as only the making and checking matter here.
    ownFolder(checked.folder.get(), folder / volume);
    return checked;
}

bool holdsMount(const Checked& checked, int mountId) {
    const platform::UniqueFd root(::openat(checked.folder.get(), checked.volume.c_str(),
                                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A failed open or an unreadable id counts as not mounted.
    return root && mountids::mountIdOf(root.get()) == mountId;
}

}  // namespace daverost::mountfolder
