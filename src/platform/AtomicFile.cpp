#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/Socket.h"

namespace daverost::platform {

bool writeFileAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    thread_local std::mt19937_64 names{std::random_device{}()};
    const std::filesystem::path temporary =
        path.parent_path() / ("." + path.filename().string() + ".tmp" + std::to_string(names() % 1000000000));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0;  // the umask must not widen or narrow the mode
    ok = ok && writeAll(fd, contents.data(), contents.size());
    ok = ok && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    const int failure = ok ? errno : savedErrno;
    ::unlink(temporary.c_str());
    errno = failure;
    return false;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

bool createDirectoryWithMode(const std::filesystem::path& path, mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return false;
    return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace daverost::platform
