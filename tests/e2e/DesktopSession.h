#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RecordingOpener.h"
#include "support/ChildProcess.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"

namespace daverost::testing {

// A process whose output lines are collected in the background, so it never blocks on a full pipe.
class LoggedProcess {
  public:
    LoggedProcess(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& environment);
    ~LoggedProcess();
    // Waits for a line containing `text`; true when one came.
    bool waitForLine(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    std::vector<std::string> lines();
    std::optional<std::string> firstLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void stop();
    pid_t pid() const { return process_.pid(); }

  private:
    ChildProcess process_;
    std::mutex lock_;
    std::vector<std::string> lines_;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};

// A desktop of its own for one test: a temporary home, Xvfb, openbox, a tray (trayer) and a
// session bus, and the real daverost executable in it.
class DesktopSession {
  public:
    // The tray's look: trayer's own light grey, or a dark tint.
    enum class Tray { light, dark };
    explicit DesktopSession(Tray tray = Tray::light);
    ~DesktopSession();

    // The address the app is given to register with the phone.
    static constexpr const char* registeredAddress = "127.0.0.1";

    const TemporaryHome& home() const { return home_; }
    // What the app asked the desktop to open (folders, files, links); nothing is opened.
    const RecordingOpener& opener() const { return opener_; }
    std::map<std::string, std::string> environment() const;
    // Runs a shell command in the session's environment; its standard output.
    std::string run(const std::string& command) const;

    // The session starts with onboarding done, so the wizard stays away; this brings back a
    // first launch (no settings at all).
    void forgetOnboarding() const;
    // Throws when another program holds a port the app listens on from its start.
    void startApp(const std::vector<std::string>& arguments = {});
    // Another copy of the executable: one installed beside the tools it bundles.
    void startAppAt(const std::filesystem::path& executable, const std::vector<std::string>& arguments = {});
    LoggedProcess& app() { return *app_; }

    // Lets the session bus start gvfs, as a desktop's does: its daemon, which runs the WebDAV
    // backend and the FUSE folder ($XDG_RUNTIME_DIR/gvfs) itself. No other service comes with it.
    // False when gvfs is not installed. What gvfs started ends with the session.
    bool activateGvfs();
    // gvfs's FUSE folder of this session.
    std::filesystem::path gvfsFolder() const { return home_ / "run" / "gvfs"; }
    bool gvfsMounted() const;

    // The tray icon's window geometry (x, y, width, height) in the tray, if embedded.
    std::optional<std::array<int, 4>> trayIconGeometry() const;
    // The tray's own window geometry, if it is up.
    std::optional<std::array<int, 4>> trayGeometry() const;
    // The geometries of the viewable windows whose name matches the pattern (a regular expression).
    std::vector<std::array<int, 4>> visibleWindows(const std::string& namePattern) const;
    // The open panel's geometry, if a 368-wide Daverost window is viewable.
    std::optional<std::array<int, 4>> panelGeometry() const;
    // That window's X id, as xdotool takes it.
    std::optional<std::string> panelWindowId() const;
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

    void click(int x, int y) const;
    QImage screenshot(const std::string& artifactName) const;
    // The text in a part of the screen, read by OCR (enlarged, grey).
    std::string readText(const std::array<int, 4>& area) const;
    // The screen point at the middle of the first word read as `word` in the area, if any.
    std::optional<std::array<int, 2>> findWord(const std::array<int, 4>& area, const std::string& word) const;

    static std::filesystem::path artifactPath(const std::string& name);

  private:
    struct Window {
        std::string id;
        std::array<int, 4> geometry;
    };
    std::vector<Window> viewableWindows(const std::string& namePattern) const;
    std::optional<Window> panelWindow() const;
    // A screenshot of the area, enlarged and grey for OCR.
    std::filesystem::path ocrCrop(const std::array<int, 4>& area) const;
    // Unmounts gvfs's FUSE folder and ends every process started with this session's home.
    void endGvfs();

    // Held for the session's life: CTest's resource lock keeps one run's whole-app tests apart,
    // this keeps them apart from another tree's test run on the same machine (the fixed ports).
    class FixedPortsLock {
      public:
        FixedPortsLock();
        ~FixedPortsLock();
        FixedPortsLock(const FixedPortsLock&) = delete;
        FixedPortsLock& operator=(const FixedPortsLock&) = delete;

      private:
        int fd_ = -1;
    };
    FixedPortsLock portsLock_;
    TemporaryHome home_;
    RecordingOpener opener_{home_.path()};
    std::string display_;
    std::string busAddress_;
    std::unique_ptr<VirtualDisplay> xvfb_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> tray_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    std::unique_ptr<LoggedProcess> app_;
    bool gvfsActivated_ = false;
};

// Colour test with some tolerance, for antialiased drawing.
bool near(QRgb pixel, QColor expected, int tolerance = 40);
// Whether any pixel in the area is near the colour.
bool hasColor(const QImage& image, const QRect& area, QColor expected, int tolerance = 40);

}  // namespace daverost::testing
