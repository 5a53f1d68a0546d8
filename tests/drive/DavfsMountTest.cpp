// A real davfs2 mount through the bridge (needs root and /dev/fuse, as CI has).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include "DavPhone.h"
#include "drive/FinderMountManager.h"
#include "drive/LocalhostBridge.h"
#include "drive/MountTable.h"
#include "link/ServiceError.h"
#include "platform/Socket.h"
#include "platform/Subprocess.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::DavPhone;
using testing::readFile;
using testing::writeFile;
namespace fs = std::filesystem;

// Whether `done` comes true within 20 s.
bool eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The names `folder` lists; a listing that fails is a test failure.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.insert(entry->path().filename().string());
    EXPECT_FALSE(error) << "listing " << folder << ": " << error.message();
    return names;
}

// What the mount's root lists for a phone folder listing `names`: davfs2 adds a folder of its own.
std::set<std::string> withLostAndFound(std::set<std::string> names) {
    names.insert("lost+found");
    return names;
}

bool canMount() {
    return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0 && fs::exists("/usr/sbin/mount.davfs");
}

class DavfsMount : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!canMount()) GTEST_SKIP() << "davfs2 mounts need root and /dev/fuse";
        phone = std::make_unique<DavPhone>();
        bridge = std::make_unique<LocalhostBridge>(
            0, [this] { return std::optional<SymmetricKey>(phone->key()); });
        manager = makeManager();
        device.id = "p1";
        device.name = "Pixel 7";
        device.ipAddress = "127.0.0.1";
        device.port = phone->port();
        device.authToken = phone->token();
    }
    void TearDown() override {
        if (HasFailure() && phone)
            for (const auto& line : phone->logLines()) std::cerr << line.substr(0, 600) << "\n";
        if (manager) manager->unmount();
    }
    std::unique_ptr<FinderMountManager> makeManager(
        std::chrono::milliseconds settle = std::chrono::milliseconds(0)) {
        FinderMountManager::Options options;
        options.isUSBTunnelActive = [] { return false; };
        options.homeDirectory = [this] { return home.path(); };
        options.openFolder = [this](const fs::path& folder) { opened.push_back(folder); };
        options.settleDelay = settle;
        return std::make_unique<FinderMountManager>(*bridge, options);
    }

    testing::TemporaryHome home;
    std::unique_ptr<DavPhone> phone;
    std::unique_ptr<LocalhostBridge> bridge;
    std::unique_ptr<FinderMountManager> manager;
    DiscoveredDevice device;
    std::vector<fs::path> opened;
};

TEST_F(DavfsMount, FilesAndFoldersWrittenThroughTheMountLandOnThePhone) {
    writeFile(phone->root() / "from-phone.txt", "phone bytes");
    const fs::path point = manager->mount(device);
    EXPECT_EQ(point, home.path() / "Daverost" / "Pixel 7");
    EXPECT_TRUE(MountTable::isPathMountedInSystem(point.string()));
    EXPECT_EQ(opened, std::vector<fs::path>{point});

    EXPECT_EQ(readFile(point / "from-phone.txt"), "phone bytes");
    const std::string big(3 << 20, 'z');
    writeFile(point / "notes.txt", "written on the computer");
    writeFile(point / "big.bin", big);
    fs::create_directory(point / "Folder");
    writeFile(point / "Folder" / "inner.txt", "inner");
    ::sync();
    EXPECT_EQ(readFile(point / "notes.txt"), "written on the computer");
    EXPECT_EQ(readFile(phone->root() / "notes.txt"), "written on the computer");
    EXPECT_EQ(readFile(phone->root() / "big.bin"), big);
    EXPECT_EQ(readFile(phone->root() / "Folder" / "inner.txt"), "inner");

    fs::rename(point / "notes.txt", point / "renamed.txt");
    fs::rename(point / "Folder", point / "Moved folder");
    EXPECT_FALSE(fs::exists(phone->root() / "notes.txt"));
    EXPECT_EQ(readFile(phone->root() / "renamed.txt"), "written on the computer");
    EXPECT_EQ(readFile(phone->root() / "Moved folder" / "inner.txt"), "inner");

    fs::remove(point / "renamed.txt");
    fs::remove(point / "Moved folder" / "inner.txt");
    fs::remove(point / "Moved folder");
    EXPECT_FALSE(fs::exists(phone->root() / "renamed.txt"));
    EXPECT_FALSE(fs::exists(phone->root() / "Moved folder"));

    // The phone's folder and the mount list the same names.
    EXPECT_EQ(listing(point), withLostAndFound(listing(phone->root())));
    for (const char* gone : {"notes.txt", "renamed.txt", "Folder", "Moved folder"})
        EXPECT_FALSE(fs::exists(point / gone)) << gone;

    manager->unmount();
    EXPECT_FALSE(MountTable::isPathMountedInSystem(point.string()));
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_FALSE(manager->currentMountPoint());
}

// A large file written just before the drive is taken out reaches the phone whole, although the
// phone takes it in more slowly than any fixed wait for the write-back would allow.
TEST_F(DavfsMount, AFileWrittenJustBeforeUnmountArrivesWholeOnASlowPhone) {
    phone = std::make_unique<DavPhone>("tunnel", "127.0.0.1", 384 << 10);
    device.port = phone->port();
    device.authToken = phone->token();
    const fs::path point = manager->mount(device);
    std::string big(10 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
    auto writing = std::async(std::launch::async, [&] { writeFile(point / "late.bin", big); });
    const auto uploading = [&] {
        for (const auto& line : phone->logLines())
            if (line.find("\"PUT\"") != std::string::npos && line.find("late.bin") != std::string::npos)
                return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!uploading() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(uploading());

    manager->unmount();
    writing.wait();
    EXPECT_FALSE(MountTable::isPathMountedInSystem(point.string()));
    EXPECT_FALSE(bridge->isRunning());
    EXPECT_TRUE(readFile(phone->root() / "late.bin") == big)
        << "the phone got " << readFile(phone->root() / "late.bin").size() << " bytes";
}

// mount.davfs processes serving `point` (their command line names it).
std::vector<pid_t> davfsProcessesServing(const fs::path& point) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = readFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find("mount.davfs") != std::string::npos &&
            command.find(point.string()) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// A file manager showing the drive keeps it busy at quit; the mount is then detached lazily.
TEST_F(DavfsMount, AMountBusyAtUnmountLeavesNoMountDavfsRunning) {
    writeFile(phone->root() / "open.txt", "held");
    const fs::path point = manager->mount(device);
    ASSERT_FALSE(davfsProcessesServing(point).empty());
    const int held = ::open((point / "open.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    manager->unmount();
    EXPECT_FALSE(MountTable::isPathMountedInSystem(point.string()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!davfsProcessesServing(point).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(davfsProcessesServing(point).empty());
    ::close(held);
}

// A file still open for writing when the drive goes keeps the mount busy, so it is detached and
// its daemon ended: the drive mounts there again at once, and what was written is not lost
// (davfs2 keeps what it could not upload in the new mount's lost+found).
TEST_F(DavfsMount, AFileOpenForWritingWhenTheDriveGoesIsKeptAndTheDriveMountsAgain) {
    const fs::path point = manager->mount(device);
    const int writing = ::open((point / "w toku.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(writing, 0);
    const std::string bytes = "bajty w toku";
    ASSERT_EQ(::write(writing, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    manager->unmount();
    EXPECT_FALSE(MountTable::isPathMountedInSystem(point.string()));
    ::close(writing);

    EXPECT_EQ(manager->mount(device), point);
    ASSERT_TRUE(MountTable::isPathMountedInSystem(point.string()));
    std::string kept = readFile(phone->root() / "w toku.txt");
    std::error_code error;
    for (fs::directory_iterator entry(point / "lost+found", error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().filename().string().starts_with("w toku.txt")) kept = readFile(entry->path());
    EXPECT_EQ(kept, bytes);
}

// The command line of the mount.davfs serving `point`, argument by argument.
std::vector<std::string> davfsArguments(const fs::path& point) {
    const auto serving = davfsProcessesServing(point);
    if (serving.size() != 1) return {};
    const std::string command = readFile(fs::path("/proc") / std::to_string(serving.front()) / "cmdline");
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < command.size();) {
        const std::size_t end = std::min(command.find('\0', start), command.size());
        arguments.push_back(command.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, separator);) pieces.push_back(piece);
    return pieces;
}

// davfs2 older than 1.7.2 fails every listing on Linux 6.16 and newer with its default buffer to
// the kernel: the mount's root and the folders in it list through a configuration of the app's
// own, given to mount.davfs beside the owner-only options, that only this user reads and writes.
TEST_F(DavfsMount, TheMountsRootAndItsFoldersList) {
    fs::create_directories(phone->root() / "Zdjęcia" / "Nowy folder");
    writeFile(phone->root() / "notatka.txt", "z telefonu");
    writeFile(phone->root() / "Zdjęcia" / "IMG 0001.jpg", "1");
    writeFile(phone->root() / "Zdjęcia" / "IMG 0002.jpg", "2");
    const fs::path point = manager->mount(device);
    EXPECT_EQ(listing(point), withLostAndFound({"notatka.txt", "Zdjęcia"}));
    EXPECT_EQ(listing(point / "Zdjęcia"),
              (std::set<std::string>{"IMG 0001.jpg", "IMG 0002.jpg", "Nowy folder"}));
    EXPECT_EQ(listing(point / "Zdjęcia" / "Nowy folder"), std::set<std::string>{});

    // The daemon's command line shows the options split where mount.davfs parsed them.
    std::vector<std::string> options;
    for (const auto& argument : davfsArguments(point))
        for (const auto& piece : splitAt(argument, ',')) options.push_back(piece);
    for (const auto& owner : {"uid=" + std::to_string(::geteuid()), "gid=" + std::to_string(::getegid()),
                              std::string("dir_mode=0700"), std::string("file_mode=0600")})
        EXPECT_NE(std::find(options.begin(), options.end(), owner), options.end())
            << owner << " in " << ::testing::PrintToString(options);
    const auto conf =
        std::find_if(options.begin(), options.end(), [](const auto& o) { return o.starts_with("conf="); });
    ASSERT_NE(conf, options.end()) << ::testing::PrintToString(options);
    const fs::path file = conf->substr(5);
    EXPECT_TRUE(file.is_absolute()) << file;
    EXPECT_EQ(file.parent_path(), home.path() / ".local" / "share" / "Daverost");
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0) << file;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto lines = splitAt(readFile(file), '\n');
    EXPECT_NE(std::find(lines.begin(), lines.end(), "buf_size 64"), lines.end()) << readFile(file);
}

// The configuration names the secrets file by its path, which davfs2 reads as a value of its own
// syntax: a data folder with a space or a "#" in its name still gives davfs2 the session's password.
TEST_F(DavfsMount, ADataFolderWithSpacesAndAHashStillMounts) {
    const fs::path data = home.path() / "dane # użytkownika" / "share";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    writeFile(phone->root() / "notatka.txt", "z telefonu");
    const fs::path point = manager->mount(device);
    EXPECT_EQ(readFile(point / "notatka.txt"), "z telefonu");
    EXPECT_TRUE(fs::exists(data / "Daverost" / "davfs2.conf"));
}

// davfs2 reads the session's password from a file only while it mounts: the file is gone once
// the mount is made, and once mount.davfs has failed too (here it refuses a mount point whose pid
// file is left, naming a process that is not a daemon of ours, which the mount leaves alone).
TEST_F(DavfsMount, ThePasswordFileIsGoneAfterAMountAndAfterAFailedOne) {
    const fs::path data = home.path() / ".local" / "share" / "Daverost";
    const fs::path point = home.path() / "Daverost" / "Pixel 7";
    EXPECT_EQ(manager->mount(device), point);
    EXPECT_NE(readFile(data / "davfs2.conf").find((data / "davfs2.secrets").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "davfs2.secrets")) << "after a mount";
    manager->unmount();

    std::string name = point.string().substr(1);
    std::replace(name.begin(), name.end(), '/', '-');
    const fs::path left = fs::path("/var/run/mount.davfs") / (name + ".pid");
    writeFile(left, std::to_string(::getpid()) + "\n");
    struct Remove {
        const fs::path& path;
        ~Remove() { fs::remove(path); }
    } remove{left};
    EXPECT_THROW(manager->mount(device), ServiceError);
    EXPECT_FALSE(MountTable::isPathMountedInSystem(point.string()));
    EXPECT_TRUE(fs::exists(left)) << "a pid file not of our daemon was removed";
    EXPECT_FALSE(fs::exists(data / "davfs2.secrets")) << "after a failed mount";
}

// What another account gets when it opens `path` for reading: 0, or the errno. Forked and set to
// that account, so only system calls after the fork.
int openAsOtherUser(const fs::path& path) {
    constexpr uid_t nobody = 65534;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(255);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The phone's files are this user's alone, even where the home folder is open to others and
// folders of an earlier run were made with the usual modes.
TEST_F(DavfsMount, AnotherAccountCanNeitherListNorReadTheDrive) {
    const fs::path folder = home.path() / "Daverost";
    const fs::path point = folder / "Pixel 7";
    fs::create_directories(point);
    fs::permissions(home.path(), fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(point, fs::perms(0755));
    writeFile(phone->root() / "private.txt", "phone bytes");
    ASSERT_EQ(manager->mount(device), point);
    EXPECT_EQ(modeOf(folder), 0700u);

    // The mount keeps them out itself, whatever the folders around it allow.
    for (const mode_t around : {mode_t(0700), mode_t(0755)}) {
        fs::permissions(folder, fs::perms(around));
        EXPECT_EQ(openAsOtherUser(point), EACCES) << std::oct << around;
        EXPECT_EQ(openAsOtherUser(point / "private.txt"), EACCES) << std::oct << around;
    }
    struct stat root {};
    ASSERT_EQ(::stat(point.c_str(), &root), 0);
    EXPECT_EQ(root.st_uid, ::geteuid());
    EXPECT_EQ(root.st_mode & 0777, 0700u);
    EXPECT_EQ(modeOf(point / "private.txt") & 0777, 0600u);

    EXPECT_EQ(readFile(point / "private.txt"), "phone bytes");
    writeFile(point / "mine.txt", "computer bytes");
    EXPECT_TRUE(eventually([&] { return readFile(phone->root() / "mine.txt") == "computer bytes"; }));
    manager->unmount();
    EXPECT_EQ(modeOf(point), 0700u);  // the folder under the mount
}

TEST_F(DavfsMount, ASecondMountOfTheSamePhoneIsRecognised) {
    const fs::path point = manager->mount(device);
    EXPECT_EQ(manager->mount(device), point);
    EXPECT_EQ(opened.size(), 1u);  // not opened again

    // Another manager (a later run of the application) finds and adopts it.
    auto later = makeManager();
    EXPECT_TRUE(later->checkMounted("Pixel 7"));
    EXPECT_EQ(later->currentMountPoint(), point);
    EXPECT_FALSE(makeManager()->checkMounted("Pixel 8"));
}

TEST_F(DavfsMount, AnUnreachablePhoneIsReportedAndTheBridgeKeepsRunning) {
    platform::TcpListener closed;
    closed.listen("127.0.0.1", 0, 1);
    device.port = closed.port();
    closed = platform::TcpListener();
    try {
        manager->mount(device);
        FAIL() << "mounted an unreachable phone";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.domain(), "FinderMountManager");
        EXPECT_EQ(error.code(), 61);
        EXPECT_EQ(error.description(),
                  "Serwer w aplikacji Daverost na telefonie jest wyłączony lub niedostępny. Włącz usługę w "
                  "aplikacji "
                  "na telefonie i spróbuj ponownie.");
    }
    EXPECT_TRUE(bridge->isRunning());
    EXPECT_FALSE(MountTable::isPathMountedInSystem((home.path() / "Daverost" / "Pixel 7").string()));
}

TEST_F(DavfsMount, AMountWhileAnotherIsUnderWayIsRefused) {
    manager = makeManager(std::chrono::milliseconds(1500));
    auto first = std::async(std::launch::async, [&] { return manager->mount(device); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    try {
        manager->mount(device);
        FAIL() << "a second mount went ahead";
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), "Montowanie w toku");
    }
    EXPECT_EQ(first.get(), home.path() / "Daverost" / "Pixel 7");
}

// ~/Daverost and the phone's folder in it must be real folders of this user's, opened without
// following a link: a link there (to another account's folder or to one of this user's), another
// account's folder or a file is refused with a clear error, and nothing is made or mounted through
// it. The folder of the usual case is made and mounted on.
TEST_F(DavfsMount, AFolderOnTheWayThatIsALinkOrNotTheUsersOwnIsRefused) {
    constexpr uid_t otherAccount = 65534;
    const fs::path folder = home.path() / "Daverost";
    const fs::path point = folder / "Pixel 7";
    const fs::path elsewhere = home.path() / "elsewhere";
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::path refused;
    };
    const Case cases[] = {
        {"~/Daverost, a link to another account's folder",
         [&] {
             fs::create_directories(elsewhere);
             ASSERT_EQ(::chown(elsewhere.c_str(), otherAccount, otherAccount), 0);
             fs::create_directory_symlink(elsewhere, folder);
         },
         folder},
        {"~/Daverost, a link to a folder of this user's",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, folder);
         },
         folder},
        {"~/Daverost, another account's folder",
         [&] {
             fs::create_directories(folder);
             ASSERT_EQ(::chown(folder.c_str(), otherAccount, otherAccount), 0);
         },
         folder},
        {"~/Daverost, a file", [&] { writeFile(folder, "not a folder"); }, folder},
        {"the phone's folder, a link to another account's folder",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directories(folder);
             ASSERT_EQ(::chown(elsewhere.c_str(), otherAccount, otherAccount), 0);
             fs::create_directory_symlink(elsewhere, point);
         },
         point},
        {"the phone's folder, another account's folder",
         [&] {
             fs::create_directories(point);
             ASSERT_EQ(::chown(point.c_str(), otherAccount, otherAccount), 0);
         },
         point},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove_all(elsewhere);
        c.plant();
        const auto planted = fs::symlink_status(c.refused);
        try {
            manager->mount(device);
            ADD_FAILURE() << "mounted";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.description(), "Nie zamontowano dysku telefonu: „" + c.refused.string() +
                                               "” nie jest zwykłym folderem należącym do Ciebie (to "
                                               "dowiązanie, plik albo folder innego konta).");
        }
        EXPECT_EQ(fs::symlink_status(c.refused).type(), planted.type());
        EXPECT_EQ(fs::symlink_status(c.refused).permissions(), planted.permissions());
        // Nothing made inside: where a link leads, or another account's folder.
        for (const auto& inside : {elsewhere, c.refused}) {
            if (fs::is_directory(inside)) {
                EXPECT_TRUE(fs::is_empty(inside)) << inside;
            }
        }
        for (const auto& mounted : MountTable::mountPoints()) {
            if (!mounted.starts_with(home.path().string())) continue;
            ADD_FAILURE() << "mounted on " << mounted;
            platform::runProcess("/usr/bin/umount", {mounted}, std::chrono::seconds(30));
        }
        EXPECT_FALSE(manager->currentMountPoint());
    }

    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    EXPECT_EQ(manager->mount(device), point);
    EXPECT_TRUE(MountTable::isPathMountedInSystem(point.string()));
}

// mount.davfs takes the mount point as a path after its folders were checked: either folder
// swapped for a link in between (here when the bridge takes the check of the phone before the
// mount) must not leave the drive mounted where the link leads, nor its daemon running.
TEST_F(DavfsMount, AFolderSwappedForALinkAfterItsCheckLeavesNothingMountedWhereItLeads) {
    const fs::path folder = home.path() / "Daverost";
    const fs::path point = folder / "Pixel 7";
    const fs::path elsewhere = home.path() / "elsewhere";
    // Each is renamed away and a link to `elsewhere` put in its place.
    const struct {
        const char* what;
        fs::path swapped;
    } cases[] = {{"~/Daverost", folder}, {"the phone's folder", point}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::remove_all(home.path() / "checked");
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere / "Pixel 7");
        std::atomic<bool> swapped = false;
        manager.reset();
        bridge = std::make_unique<LocalhostBridge>(
            0, [this] { return std::optional<SymmetricKey>(phone->key()); },
            [&](int) -> std::optional<uid_t> {
                if (!swapped.exchange(true) && fs::exists(point)) {
                    fs::rename(c.swapped, home.path() / "checked");
                    fs::create_directory_symlink(elsewhere, c.swapped);
                }
                return ::geteuid();
            });
        manager = makeManager();
        try {
            manager->mount(device);
            ADD_FAILURE() << "mounted";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.description(), "Nie zamontowano dysku telefonu: „" + point.string() +
                                               "” nie jest zwykłym folderem należącym do Ciebie (to "
                                               "dowiązanie, plik albo folder innego konta).");
        }
        ASSERT_TRUE(swapped);
        EXPECT_FALSE(manager->currentMountPoint());
        manager->unmount();
        for (const auto& mounted : MountTable::mountPoints()) {
            if (!mounted.starts_with(home.path().string())) continue;
            ADD_FAILURE() << "left mounted on " << mounted;
            platform::runProcess("/usr/bin/umount", {"-l", mounted}, std::chrono::seconds(30));
        }
        EXPECT_TRUE(eventually([&] { return davfsProcessesServing(point).empty(); })) << "its daemon runs on";
    }
}

// The data folder's path goes into mount.davfs's options, where a "," starts another option, and
// into davfs2's configuration, where a line break starts another line: such a folder is refused
// with a message naming it, before anything is written there or mounted.
TEST_F(DavfsMount, ADataFolderWithACommaOrALineBreakIsRefused) {
    for (const char* name : {"dane,conf=inny", "dane\nsecrets inny"}) {
        SCOPED_TRACE(name);
        const fs::path data = home.path() / name;
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        try {
            manager->mount(device);
            ADD_FAILURE() << "mounted";
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.domain(), "FinderMountManager");
            EXPECT_EQ(error.code(), EINVAL);
            EXPECT_NE(error.description().find("„" + (data / "Daverost").string() + "”"), std::string::npos)
                << error.description();
            EXPECT_NE(error.description().find("przecinek albo znak końca wiersza"), std::string::npos)
                << error.description();
        }
        EXPECT_FALSE(fs::exists(data / "Daverost" / "davfs2.conf"));
        EXPECT_FALSE(MountTable::isPathMountedInSystem((home.path() / "Daverost" / "Pixel 7").string()));
        manager->unmount();
    }
}

}  // namespace
}  // namespace daverost

namespace daverost {
namespace {

// davfs2 encodes a path its own way (sub-delimiters escaped, lower-case hex): every such name
// must still mount, and files must go both ways.
class DavfsMountNames : public DavfsMount, public ::testing::WithParamInterface<const char*> {};

TEST_P(DavfsMountNames, FilesGoBothWays) {
    device.name = GetParam();
    writeFile(phone->root() / "from-phone.txt", "phone bytes");
    const fs::path point = manager->mount(device);
    EXPECT_EQ(point, home.path() / "Daverost" / GetParam());
    EXPECT_EQ(readFile(point / "from-phone.txt"), "phone bytes");
    writeFile(point / "from computer 100%+(1).txt", "computer bytes");
    // davfs2 uploads when the file is released, which close() does not wait for.
    EXPECT_TRUE(eventually(
        [&] { return readFile(phone->root() / "from computer 100%+(1).txt") == "computer bytes"; }));
}

INSTANTIATE_TEST_SUITE_P(Names, DavfsMountNames,
                         ::testing::Values("Galaxy S23+", "Jan's Pixel", "Mi 11 (Pro)", "Zażółć", "Tel 50%",
                                           "A&B;c=d,e!$@~"),
                         [](const auto& info) { return "Name" + std::to_string(info.index); });

}  // namespace
}  // namespace daverost
