/*
 * Replaces files as a whole and reads them within a size limit. Failures of the file reads and
 * writes are told through errno, so the code keeps the first error across the clean-up calls that
 * could overwrite it.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "platform/Socket.h"

namespace daverost::platform {

bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    thread_local std::mt19937_64 names{std::random_device{}()};
    // In the target's own folder, because rename is atomic only within one file system.
    // "/a/b.conf" gets a name like "/a/.b.conf.tmp123".
    const std::filesystem::path temporary =
        path.parent_path() / ("." + path.filename().string() + ".tmp" + std::to_string(names() % 1000000000));
    // O_EXCL makes a name already taken a failure instead of overwriting that file; there is no
    // second try.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;  // the umask must not widen or narrow the mode
    ok = ok && writeAll(fd, contents.data(), contents.size());
    // Synced before the rename, so that after a crash the final name doesn't lead to data that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    // With ok set it was the rename that failed, so errno is current; otherwise the value saved
    // before close counts.
    const int failure = ok ? errno : savedErrno;
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
}

std::optional<RegularFile> readRegularFile(const std::filesystem::path& path, std::size_t maxSize,
                                           Links links) {
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
    const UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0)));
    if (!fd.valid()) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maxSize) {
        errno = EFBIG;
        return std::nullopt;
    }
    // The mask drops the file type and keeps setuid, setgid and sticky beside the rwx bits.
    RegularFile file{{}, static_cast<mode_t>(status.st_mode & 07777)};
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // contents never exceeds maxSize, so the subtraction can't wrap, while a sum could
        // overflow with the limit readWholeFile() passes. With a limit of 10 and 8 bytes read, n =
        // 3 is refused.
        if (static_cast<std::size_t>(n) > maxSize - file.contents.size()) {
            errno = EFBIG;  // grown since it was measured
            return std::nullopt;
        }
        file.contents.append(buffer, static_cast<std::size_t>(n));
    }
    return file;
}

std::string regularFileFailure(int error, std::size_t maxSize) {
    if (error == EFBIG) {
        // 5242880 reads "5 MiB", 1000 reads "1000 B".
        return maxSize % (1 << 20) == 0 ? "większy niż " + std::to_string(maxSize >> 20) + " MiB"
                                        : "większy niż " + std::to_string(maxSize) + " B";
    }
    if (error == EINVAL) return "to nie jest zwykły plik";
    return std::strerror(error);
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    auto file = readRegularFile(path, std::numeric_limits<std::size_t>::max());
    if (!file) return std::nullopt;
    return std::move(file->contents);
}

bool createDirectoryWithMode(const std::filesystem::path& path, mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories returns false for a folder that already exists, so only `error` tells a
    // failure. Such a folder gets the new mode too.
    if (error) return false;
    return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace daverost::platform
