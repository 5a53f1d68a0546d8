/*
 * Tells whether a mount still has files open for writing, by walking the fdinfo files of the
 * processes in /proc. The same parser serves mountIdOf, which looks at one handle of this process.
 */
#include "drive/MountUsers.h"

#include <fcntl.h>

#include <fstream>
#include <string>

namespace daverost::mountusers {

namespace {

struct FdInfo {
    std::optional<int> mountId;
    int flags = 0;
};

FdInfo readFdInfo(const std::filesystem::path& file) {
    FdInfo info;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        try {
            if (line.starts_with("mnt_id:")) info.mountId = std::stoi(line.substr(7));
            // The kernel writes the flags in octal: 0100001 masked with O_ACCMODE gives 1,
            // O_WRONLY.
            if (line.starts_with("flags:")) info.flags = std::stoi(line.substr(6), nullptr, 8);
        } catch (const std::exception&) {
            // Without a mount id the result matches no mount, so a malformed file is passed over.
            return {};
        }
    }
    return info;
}

}  // namespace

std::optional<int> mountIdOf(int fd) {
    return readFdInfo("/proc/self/fdinfo/" + std::to_string(fd)).mountId;
}

bool anyOpenForWriting(int mountId, const std::filesystem::path& proc) {
    std::error_code error;
    for (std::filesystem::directory_iterator process(proc, error), end; !error && process != end;
         process.increment(error)) {
        const std::string name = process->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Kept apart from `error`, so that one unreadable process ends only the inner loop and the
        // walk goes on.
        std::error_code unreadable;  // a process that ended, or another account's
        for (std::filesystem::directory_iterator fd(process->path() / "fdinfo", unreadable), last;
             !unreadable && fd != last; fd.increment(unreadable)) {
            const FdInfo info = readFdInfo(fd->path());
            if (info.mountId == mountId && (info.flags & O_ACCMODE) != O_RDONLY) return true;
        }
    }
    return false;
}

}  // namespace daverost::mountusers
