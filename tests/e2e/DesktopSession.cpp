#include "DesktopSession.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/Socket.h"

namespace daverost::testing {

namespace fs = std::filesystem;

LoggedProcess::LoggedProcess(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment)
    : process_(arguments, environment) {
    reader_ = std::thread([this] {
        while (!stopping_) {
            auto line = process_.readLine(std::chrono::milliseconds(200));
            if (!line) continue;
            std::lock_guard guard(lock_);
            lines_.push_back(*line);
        }
    });
}

LoggedProcess::~LoggedProcess() {
    stop();
}

void LoggedProcess::stop() {
    if (!reader_.joinable()) return;
    stopping_ = true;
    reader_.join();
    process_.stop();
}

std::vector<std::string> LoggedProcess::lines() {
    std::lock_guard guard(lock_);
    return lines_;
}

bool LoggedProcess::waitForLine(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::optional<std::string> LoggedProcess::firstLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto all = lines(); !all.empty()) return all.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

DesktopSession::FixedPortsLock::FixedPortsLock() {
    fd_ = ::open("/tmp/daverost-fixed-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

DesktopSession::FixedPortsLock::~FixedPortsLock() {
    if (fd_ >= 0) ::close(fd_);
}

DesktopSession::DesktopSession(Tray tray) {
    const fs::path runtime = home_ / "run";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    fs::create_directories(home_ / ".config/daverost");
    std::ofstream(home_ / ".config/daverost/defaults.json") << R"({"daverost_onboarding_done": true})";
    xvfb_ = std::make_unique<VirtualDisplay>();
    if (xvfb_->display().empty()) throw std::runtime_error("Xvfb did not start");
    display_ = xvfb_->display();
    // A session bus that starts no service by itself: an activated keyring daemon would put up an
    // unlock prompt nobody answers. Tests start the services they want, or put them in the bus's
    // own (empty) service folder.
    fs::create_directories(home_ / "bus-services");
    const fs::path busConfig = home_ / "session-bus.conf";
    std::ofstream(busConfig)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>)"
        << (home_ / "bus-services").string() << R"(</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + busConfig.string(), "--nofork",
                                 "--print-address=1"},
        environment());
    const auto address = bus_->readLine(std::chrono::seconds(10));
    if (!address) throw std::runtime_error("dbus-daemon did not start");
    busAddress_ = *address;
    // A Secret Service with an unlocked login keyring, as a desktop has: otherwise the bus would
    // start one that asks for a new keyring's password in a dialog over the tray.
    if (fs::exists("/usr/bin/gnome-keyring-daemon")) {
        keyring_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "printf daverost-test | exec /usr/bin/gnome-keyring-daemon --foreground "
                                     "--components=secrets --unlock"},
            environment());
        waitFor(
            [this] {
                return run("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                           "/org/freedesktop/DBus "
                           "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets")
                           .find("boolean true") != std::string::npos;
            },
            std::chrono::seconds(10));
    }
    windowManager_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/openbox"}, environment());
    // Ready once it publishes its client list: its check window comes before it manages windows.
    waitFor([this] { return run("xprop -root _NET_CLIENT_LIST").find("window id") != std::string::npos; },
            std::chrono::seconds(10));
    std::vector<std::string> trayer{
        "/usr/bin/trayer", "--edge",   "top", "--align",       "right", "--widthtype",
        "request",         "--height", "24",  "--SetDockType", "true"};
    if (tray == Tray::dark) {
        for (const char* argument : {"--transparent", "true", "--alpha", "0", "--tint", "0x202022"})
            trayer.emplace_back(argument);
    } else {
        trayer.insert(trayer.end(), {"--transparent", "false"});
    }
    tray_ = std::make_unique<ChildProcess>(trayer, environment());
    waitFor(
        [this] {
            return run("xwininfo -root -tree").find("\"panel\": (\"panel\" \"trayer\")") != std::string::npos;
        },
        std::chrono::seconds(10));
}

DesktopSession::~DesktopSession() {
    if (app_) app_->stop();
    if (gvfsActivated_) endGvfs();
    tray_.reset();
    windowManager_.reset();
    keyring_.reset();
    bus_.reset();
    xvfb_.reset();
}

std::map<std::string, std::string> DesktopSession::environment() const {
    std::map<std::string, std::string> env{
        {"HOME", home_.path().string()},
        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
        {"XDG_DATA_HOME", (home_ / ".local/share").string()},
        {"XDG_CACHE_HOME", (home_ / ".cache").string()},
        {"XDG_RUNTIME_DIR", (home_ / "run").string()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"LANG", "C.UTF-8"},
        // xkbcommon-x11 reads its atom names with strndup over unterminated buffers, which the
        // strict string checks report although it is correct; the app's own code stays checked.
        {"ASAN_OPTIONS", "strict_string_checks=0:detect_leaks=0"},
        // The address the app registers with the phone: the one the fake phone reaches it at,
        // whatever interfaces the machine has (a container's or namespace's veth is never chosen).
        {"DAVEROST_LOCAL_ADDRESS", registeredAddress},
    };
    const char* path = std::getenv("PATH");
    env["PATH"] =
        opener_.binFolder().string() + ":" + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    if (!display_.empty()) env["DISPLAY"] = display_;
    if (!busAddress_.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    return env;
}

std::string DesktopSession::run(const std::string& command) const {
    std::string prefix = "env";
    for (const auto& [name, value] : environment()) prefix += " " + name + "='" + value + "'";
    std::string output;
    if (FILE* pipe = ::popen((prefix + " " + command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        ::pclose(pipe);
    }
    return output;
}

void DesktopSession::forgetOnboarding() const {
    fs::remove(home_ / ".config/daverost/defaults.json");
}

void DesktopSession::startApp(const std::vector<std::string>& arguments) {
    startAppAt(DAVEROST_EXECUTABLE, arguments);
}

namespace {

// A port the app listens on from its start, and how it binds it.
struct AppPort {
    int type;
    const char* address;
    std::uint16_t port;
    const char* role;
};
constexpr AppPort appPorts[] = {
    {SOCK_DGRAM, "0.0.0.0", 42424, "the phones' beacons"},
    {SOCK_STREAM, "0.0.0.0", 48154, "the phone's files and calls"},
};

// Bound here the way the app binds it: a UDP port with no reuse flags, a TCP one with
// SO_REUSEADDR (a closed connection's TIME_WAIT left by an earlier test is no holder).
bool canTake(const AppPort& port) {
    platform::UniqueFd socket(::socket(AF_INET, port.type | SOCK_CLOEXEC, 0));
    if (!socket) return true;  // nothing known: the app's own start tells
    const int one = 1;
    if (port.type == SOCK_STREAM) ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port.port);
    ::inet_pton(AF_INET, port.address, &address.sin_addr);
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    return port.type != SOCK_STREAM || ::listen(socket.get(), 1) == 0;
}

}  // namespace

void DesktopSession::startAppAt(const fs::path& executable, const std::vector<std::string>& arguments) {
    // Another program on a port the app listens on (a developer's own Daverost, running) would
    // get what the test sends the app: said here, not found later as a phone that never registered.
    for (const auto& port : appPorts) {
        if (!canTake(port))
            throw std::runtime_error(std::string(port.type == SOCK_DGRAM ? "UDP" : "TCP") + " port " +
                                     std::to_string(port.port) +
                                     " is taken by another program (a Daverost running?); the whole-app "
                                     "tests need it free for " +
                                     port.role);
    }
    std::vector<std::string> command{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", executable.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    app_ = std::make_unique<LoggedProcess>(command, environment());
}

namespace {

constexpr const char* gvfsService = "/usr/share/dbus-1/services/org.gtk.vfs.Daemon.service";

// The processes of gvfs (its daemon, backends and FUSE part) whose environment holds `home`:
// those started on this session's bus, which passes its own environment on.
std::vector<pid_t> gvfsProcessesOf(const fs::path& home) {
    const std::string marker = "HOME=" + home.string();
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        const std::string exe = fs::read_symlink(entry.path() / "exe", ignored).string();
        if (!exe.starts_with("/usr/libexec/gvfs")) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(in, variable, '\0');) {
            if (variable == marker) {
                found.push_back(std::stoi(name));
                break;
            }
        }
    }
    return found;
}

}  // namespace

bool DesktopSession::activateGvfs() {
    if (!fs::exists(gvfsService) || !fs::exists("/usr/libexec/gvfsd-dav") ||
        !fs::exists("/usr/libexec/gvfsd-fuse"))
        return false;
    // gvfs's own service, but with what gvfs prints going to a log in the home: the bus's standard
    // output is the pipe this session read the address from, and nothing reads it after that.
    std::ifstream installed(gvfsService);
    std::ofstream service(home_ / "bus-services" / fs::path(gvfsService).filename());
    for (std::string line; std::getline(installed, line);) {
        if (line.starts_with("Exec="))
            line = "Exec=/bin/sh -c \"exec " + line.substr(5) + " >>'" + (home_ / "gvfs.log").string() +
                   "' 2>&1\"";
        service << line << "\n";
    }
    service.close();
    gvfsActivated_ = true;
    run("dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig");
    // Started now, as a desktop's login does: the daemon mounts its FUSE folder as it starts.
    run("dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
        "org.freedesktop.DBus.StartServiceByName "
        "string:org.gtk.vfs.Daemon uint32:0");
    return waitFor([this] { return gvfsMounted(); }, std::chrono::seconds(15));
}

bool DesktopSession::gvfsMounted() const {
    return !run("findmnt -n -o TARGET --mountpoint '" + gvfsFolder().string() + "'").empty();
}

void DesktopSession::endGvfs() {
    // The bus must not start the daemon again as it goes (a call to it would).
    fs::remove(home_ / "bus-services" / fs::path(gvfsService).filename());
    run("dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig");
    // A process still in a share (a test's, already ended) must not keep the folder: detached,
    // before its daemon goes and after, should it have been mounted again meanwhile.
    const std::string detach = "fusermount3 -u -z '" + gvfsFolder().string() + "'";
    if (gvfsMounted()) run(detach);
    for (const int signal : {SIGTERM, SIGKILL}) {
        for (const pid_t pid : gvfsProcessesOf(home_.path())) ::kill(pid, signal);
        if (waitFor([this] { return gvfsProcessesOf(home_.path()).empty(); }, std::chrono::seconds(5))) break;
    }
    if (gvfsMounted()) run(detach);
}

namespace {

std::vector<std::array<int, 4>> daverostWindows(const std::string& tree) {
    // 0x600006 "Daverost": ("daverost" "Daverost")  22x22+0+0  +1257+1
    static const std::regex line(
        R"(0x[0-9a-f]+ "Daverost": \("daverost" "Daverost"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::vector<std::array<int, 4>> windows;
    for (std::sregex_iterator it(tree.begin(), tree.end(), line), end; it != end; ++it) {
        windows.push_back(
            {std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[1]), std::stoi((*it)[2])});
    }
    return windows;
}

}  // namespace

std::optional<std::array<int, 4>> DesktopSession::trayIconGeometry() const {
    const std::string tree = run("xwininfo -root -tree");
    // The icon lives inside the tray's window, after its "panel" line.
    const auto tray = tree.find("\"panel\": (\"panel\" \"trayer\")");
    if (tray == std::string::npos) return std::nullopt;
    for (const auto& window : daverostWindows(tree.substr(tray))) {
        if (window[2] > 1 && window[2] <= 64 && window[3] > 1 && window[3] <= 64) return window;
    }
    return std::nullopt;
}

std::optional<std::array<int, 4>> DesktopSession::trayGeometry() const {
    const auto windows = visibleWindows("^panel$");
    if (windows.empty()) return std::nullopt;
    return windows.front();
}

std::vector<std::array<int, 4>> DesktopSession::visibleWindows(const std::string& namePattern) const {
    std::vector<std::array<int, 4>> windows;
    for (const auto& window : viewableWindows(namePattern)) windows.push_back(window.geometry);
    return windows;
}

std::vector<DesktopSession::Window> DesktopSession::viewableWindows(const std::string& namePattern) const {
    const std::string ids = run("xdotool search --onlyvisible --name '" + namePattern + "'");
    std::istringstream list(ids);
    std::string id;
    std::vector<Window> windows;
    while (list >> id) {
        const std::string info = run("xwininfo -id " + id);
        if (info.find("IsViewable") == std::string::npos) continue;
        static const std::regex x(R"(Absolute upper-left X:\s+(-?\d+))"),
            y(R"(Absolute upper-left Y:\s+(-?\d+))"), w(R"(Width:\s+(\d+))"), h(R"(Height:\s+(\d+))");
        std::array<int, 4> geometry{};
        std::smatch match;
        if (std::regex_search(info, match, x)) geometry[0] = std::stoi(match[1]);
        if (std::regex_search(info, match, y)) geometry[1] = std::stoi(match[1]);
        if (std::regex_search(info, match, w)) geometry[2] = std::stoi(match[1]);
        if (std::regex_search(info, match, h)) geometry[3] = std::stoi(match[1]);
        windows.push_back({id, geometry});
    }
    return windows;
}

std::optional<DesktopSession::Window> DesktopSession::panelWindow() const {
    for (const auto& window : viewableWindows("^Daverost$")) {
        if (window.geometry[2] == 368) return window;
    }
    return std::nullopt;
}

std::optional<std::array<int, 4>> DesktopSession::panelGeometry() const {
    if (const auto panel = panelWindow()) return panel->geometry;
    return std::nullopt;
}

std::optional<std::string> DesktopSession::panelWindowId() const {
    if (const auto panel = panelWindow()) return panel->id;
    return std::nullopt;
}

bool DesktopSession::waitFor(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return condition();
}

void DesktopSession::click(int x, int y) const {
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

fs::path DesktopSession::artifactPath(const std::string& name) {
    const auto folder = std::filesystem::path(DAVEROST_BINARY_DIR_PATH) / "artifacts" / "e2e";
    fs::create_directories(folder);
    return folder / name;
}

QImage DesktopSession::screenshot(const std::string& artifactName) const {
    const auto file = artifactPath(artifactName);
    run("import -window root '" + file.string() + "'");
    return QImage(QString::fromStdString(file.string()));
}

namespace {

constexpr int ocrScale = 3;

}  // namespace

fs::path DesktopSession::ocrCrop(const std::array<int, 4>& area) const {
    const auto shot = home_ / "ocr-screen.png";
    const auto crop = home_ / "ocr-crop.png";
    run("import -window root '" + shot.string() + "'");
    run("convert '" + shot.string() + "' -crop " + std::to_string(area[2]) + "x" + std::to_string(area[3]) +
        "+" + std::to_string(area[0]) + "+" + std::to_string(area[1]) + " -resize " +
        std::to_string(ocrScale * 100) + "% -colorspace Gray '" + crop.string() + "'");
    return crop;
}

std::string DesktopSession::readText(const std::array<int, 4>& area) const {
    return run("tesseract '" + ocrCrop(area).string() + "' - --psm 6");
}

std::optional<std::array<int, 2>> DesktopSession::findWord(const std::array<int, 4>& area,
                                                           const std::string& word) const {
    // One line per word: level page block paragraph line word left top width height confidence text.
    std::istringstream table(run("tesseract '" + ocrCrop(area).string() + "' - --psm 11 tsv"));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::vector<std::string> cells;
        std::string cell;
        while (std::getline(fields, cell, '\t')) cells.push_back(cell);
        if (cells.size() < 12 || cells[11] != word) continue;
        try {
            const int left = std::stoi(cells[6]), top = std::stoi(cells[7]);
            const int width = std::stoi(cells[8]), height = std::stoi(cells[9]);
            return std::array<int, 2>{area[0] + (left + width / 2) / ocrScale,
                                      area[1] + (top + height / 2) / ocrScale};
        } catch (const std::exception&) {
            continue;
        }
    }
    return std::nullopt;
}

bool near(QRgb pixel, QColor expected, int tolerance) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

bool hasColor(const QImage& image, const QRect& area, QColor expected, int tolerance) {
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (near(image.pixel(x, y), expected, tolerance)) return true;
        }
    }
    return false;
}

}  // namespace daverost::testing
