// The leftover mount.davfs daemon is found through the pid file davfs2 keeps for a mount point,
// and only the one serving that mount point is ended. The daemons here are shells the test
// starts itself under the program name of each case, waiting on a FIFO nobody writes to and
// deaf to SIGTERM, as davfs2's daemon is while its detached mount is still held.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "drive/DavfsDaemon.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

namespace fs = std::filesystem;

// davfs2's name for the pid file of a mount point: the path with "/" as "-", the first one dropped.
fs::path pidFile(const fs::path& folder, const fs::path& mountPoint) {
    std::string name = mountPoint.string().substr(1);
    std::replace(name.begin(), name.end(), '/', '-');
    return folder / (name + ".pid");
}

// Whether `pid` (a child of this test, not reaped yet) still runs.
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Whether `pid` still runs once a signal that ends it has had time to: an exiting process lets go
// of its command line, which is what ending it waits for, a moment before it turns zombie.
bool runningOnceSettled(pid_t pid) {
    for (int tries = 0; tries < 100 && running(pid); ++tries) ::usleep(50'000);
    return running(pid);
}

// mount.davfs refuses a mount point whose pid file exists, and a killed daemon leaves its own:
// the pid file goes with the daemon that was ended, and only with it.
TEST(DavfsDaemon, OnlyTheDaemonNamingOurMountPointIsEndedAndItsPidFileGoesWithIt) {
    testing::TemporaryHome home;
    const fs::path point = home.path() / "Daverost" / "Pixel 7";
    const fs::path pids = home.path() / "run";
    const fs::path programs = home.path() / "bin";
    const fs::path fifo = home.path() / "never-written";
    fs::create_directories(point);
    fs::create_directories(pids);
    fs::create_directories(programs);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* name : {"mount.davfs", "notmount.davfs"}) fs::create_symlink("/bin/sh", programs / name);

    const struct {
        const char* what;
        const char* program;
        fs::path argument;  // the mount point its command line names
        bool ours;
    } cases[] = {
        {"the daemon of our mount point", "mount.davfs", point, true},
        {"a daemon of another mount point", "mount.davfs", point.parent_path() / "Pixel 7 Pro", false},
        {"another program naming our mount point", "notmount.davfs", point, false},
    };
    for (const auto& c : cases) {
        testing::ChildProcess daemon({(programs / c.program).string(), "-c",
                                      "trap '' TERM; echo up; read line < \"$1\"", c.argument.string(),
                                      fifo});
        ASSERT_EQ(daemon.readLine(), "up") << c.what;
        std::ofstream(pidFile(pids, point)) << daemon.pid() << "\n";

        EXPECT_EQ(DavfsDaemon::serving(point.string(), pids),
                  c.ours ? std::optional<pid_t>(daemon.pid()) : std::nullopt)
            << c.what;
        EXPECT_TRUE(DavfsDaemon::end(point.string(), pids)) << c.what;
        EXPECT_EQ(c.ours ? runningOnceSettled(daemon.pid()) : running(daemon.pid()), !c.ours) << c.what;
        EXPECT_EQ(fs::exists(pidFile(pids, point)), !c.ours) << c.what;
    }
}

}  // namespace
}  // namespace daverost
