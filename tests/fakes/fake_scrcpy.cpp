// A stand-in for scrcpy: logs its arguments and environment, reports virtual display ids the
// way scrcpy does ("(id=N)"), shows a real X window of the asked size when a display is there,
// and ends on SIGTERM or when its window is closed.
//
// Install it (a symlink) under the name `scrcpy`. It reads the scenario from
// $FAKE_SCRCPY_SCENARIO, else from `scrcpy-scenario.json` beside the path it was started by, and
// appends JSON lines to $FAKE_SCRCPY_LOG, else to `scrcpy-log.jsonl` there:
//   {"event": "start", "pid", "args": [...], "env": {"ADB", "SCRCPY_SERVER_PATH", ...}, "window": bool}
//   {"event": "exit", "pid", "reason": "terminated" | "closed" | "scenario"}
// Scenario: {"display_ids": [12, 13], "interval_ms": 100, "stream": "stdout" | "stderr",
//            "split": true (write each id line in two pieces), "exit_after_ms": 500, "exit_code": 0,
//            "hold_output_ms": 3000 (a helper keeps the output open that long, as adb's server does)}

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The path is used as typed and a symlink is not resolved, so a link started as dir/scrcpy gives
// dir/<name>, beside the link and not beside the real binary. An argv0 without a slash has an
// empty parent, which leaves a name relative to the working directory.
std::filesystem::path besideProgram(const char* argv0, const char* name) {
    return std::filesystem::path(argv0).parent_path() / name;
}

// The stream is a temporary, closed at the end of the statement, so an entry has reached the file
// before the program goes on. Append mode keeps what earlier runs wrote.
void appendLog(const std::filesystem::path& path, const json& entry) {
    std::ofstream(path, std::ios::app) << entry.dump() << "\n";
}

// Only the joined form is found: --window-width=800 gives "800", while --window-width 800 gives
// nothing. The first match wins, and "--name=" gives an empty string, not nullopt, so a caller's
// value_or default does not apply to it.
std::optional<std::string> option(const std::vector<std::string>& args, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    for (const auto& arg : args) {
        if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
    }
    return std::nullopt;
}

// Writes straight to the descriptor, since output left in a stdio buffer could merge the two
// pieces of a split line. A short write is continued from where it stopped; an error ends the
// attempt silently.
void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Owns the X connection from open() until destruction. handleEvents() needs an open() that
// returned true; with no DISPLAY the connection stays null and the destructor has nothing to
// close.
struct Window {
    xcb_connection_t* connection = nullptr;
    xcb_window_t id = 0;
    xcb_atom_t deleteWindow = 0;
    xcb_atom_t protocols = 0;

    // Waits for the server's reply, which xcb allocates and the caller must free. A failed lookup
    // gives 0, the value X uses for no atom.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(connection,
                                            xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : 0;
        std::free(reply);
        return result;
    }

    bool open(int width, int height, const std::string& title) {
        if (!std::getenv("DISPLAY")) return false;
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        // xcb_connect returns an object even when it fails, so the error state is tested rather
        // than null. That object still has to be released, which the destructor does.
        if (xcb_connection_has_error(connection)) return false;
        auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The screen number comes from DISPLAY: ":0.1" gives 1, so the iterator moves on once from
        // the first screen.
        for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&iterator);
        xcb_screen_t* screen = iterator.data;
        id = xcb_generate_id(connection);
        // The values must stand in the order of their mask bits, back pixel before event mask,
        // because the server pairs them by position.
        const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            title.size(), title.data());
        // The title is set a second time as UTF-8, since the STRING type of WM_NAME does not cover
        // text outside Latin-1.
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"), utf8, 8,
                            title.size(), title.data());
        // WM_CLASS is two NUL-terminated strings, instance then class. sizeof counts both
        // terminators, 7 + 7 = 14 bytes, where strlen would stop after the first 6.
        const char wmClass[] = "scrcpy\0scrcpy";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof wmClass, wmClass);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                            1, &pid);
        // Announcing WM_DELETE_WINDOW makes a window manager send a message on close instead of
        // cutting the connection. Both atoms are kept because handleEvents() compares against
        // them.
        protocols = atom("WM_PROTOCOLS");
        deleteWindow = atom("WM_DELETE_WINDOW");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32, 1,
                            &deleteWindow);
        xcb_map_window(connection, id);
        // xcb buffers requests, so without the flush the map request could stay unsent while main
        // waits in poll.
        xcb_flush(connection);
        return true;
    }

    // True when the window manager asked the window to close.
    bool handleEvents() {
        bool closed = false;
        // Empties the whole queue: events xcb has already read from the socket no longer make the
        // descriptor readable, so one left here could wait unnoticed.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by another client, as a window manager's close message
            // is. Client message is type 33, so it arrives as 33 + 128 = 161 and matches once the
            // bit is masked off.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == protocols && message->data.data32[0] == deleteWindow) closed = true;
            }
            std::free(event);
        }
        // A lost connection counts as closed too; otherwise its descriptor could keep waking the
        // main loop with no window left to serve.
        return closed || xcb_connection_has_error(connection);
    }

    ~Window() {
        if (connection) xcb_disconnect(connection);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const char* logEnv = std::getenv("FAKE_SCRCPY_LOG");
    const std::filesystem::path logPath = logEnv ? logEnv : besideProgram(argv[0], "scrcpy-log.jsonl");
    const char* scenarioEnv = std::getenv("FAKE_SCRCPY_SCENARIO");
    const std::filesystem::path scenarioPath =
        scenarioEnv ? scenarioEnv : besideProgram(argv[0], "scrcpy-scenario.json");
    json scenario = json::object();
    // With exceptions off, malformed JSON gives a discarded value instead of throwing. It is not
    // an object, so the next line turns it into an empty scenario, the same as for a file that
    // can't be opened.
    if (std::ifstream in(scenarioPath); in) scenario = json::parse(in, nullptr, false);
    if (!scenario.is_object()) scenario = json::object();

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // The signals must be blocked for signalfd to receive them; otherwise their default action
    // would kill the process before the exit entry is logged. This comes before the start entry,
    // so a SIGTERM sent as soon as that entry appears is still reported.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    json environment = json::object();
    for (const char* name : {"ADB", "SCRCPY_SERVER_PATH", "SDL_VIDEO_MAC_FULLSCREEN_SPACES"}) {
        // A variable that is not set is left out of the entry, which keeps it apart from one set
        // to an empty string.
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    Window window;
    const int width = std::atoi(option(args, "window-width").value_or("640").c_str());
    const int height = std::atoi(option(args, "window-height").value_or("480").c_str());
    // A size that is not a number becomes 0 through atoi, and then no window is tried. The start
    // entry waits for this result, so its "window" field tells what really happened.
    const bool shown = width > 0 && height > 0 &&
                       window.open(width, height, option(args, "window-title").value_or("scrcpy"));
    appendLog(
        logPath,
        {{"event", "start"}, {"pid", ::getpid()}, {"args", args}, {"env", environment}, {"window", shown}});

    // Forked with the stop signals blocked, so ending the process group leaves it running.
    if (const int hold = scenario.value("hold_output_ms", 0); hold > 0 && ::fork() == 0) {
        ::usleep(static_cast<useconds_t>(hold) * 1000);
        ::_exit(0);
    }

    const auto ids = scenario.value("display_ids", json::array());
    const auto interval = std::chrono::milliseconds(scenario.value("interval_ms", 50));
    const int stream =
        scenario.value("stream", std::string("stdout")) == "stderr" ? STDERR_FILENO : STDOUT_FILENO;
    const bool split = scenario.value("split", false);
    writeAll(stream, "scrcpy 2.4 <https://github.com/Genymobile/scrcpy>\n");
    const auto started = Clock::now();
    std::optional<Clock::time_point> exitAt;
    if (scenario.contains("exit_after_ms"))
        exitAt = started + std::chrono::milliseconds(scenario["exit_after_ms"].get<int>());
    std::size_t nextId = 0;
    // The first id is due one interval after the start: ids 12 and 13 with an interval of 100 ms
    // go out at about 100 and 200 ms.
    auto nextIdAt = started + interval;

    std::string reason = "terminated";
    int exitCode = 0;
    while (true) {
        const auto now = Clock::now();
        // The exit is tested before the ids, so when both are due in the same pass the program
        // ends without printing the id.
        if (exitAt && now >= *exitAt) {
            reason = "scenario";
            exitCode = scenario.value("exit_code", 0);
            break;
        }
        if (nextId < ids.size() && now >= nextIdAt) {
            const std::string line =
                "[server] INFO: New display: " + option(args, "new-display").value_or("?") +
                " (id=" + std::to_string(ids[nextId].get<long long>()) + ")\n";
            if (split) {
                // Without --new-display and with id 12 the line has 38 characters, so the cut
                // falls at 38 / 2 + 3 = 22: "[server] INFO: New dis", then "play: ? (id=12)". The
                // pause lets a reader see the first piece alone, before the id has come.
                writeAll(stream, line.substr(0, line.size() / 2 + 3));
                ::usleep(20000);
                writeAll(stream, line.substr(line.size() / 2 + 3));
            } else {
                writeAll(stream, line);
            }
            ++nextId;
            // Counted from now and not from the planned time, so a late wake-up does not cause a
            // burst of ids.
            nextIdAt = now + interval;
        }
        int timeout = 1000;
        auto until = [&](Clock::time_point when) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
            // Keeps the nearest deadline, at most 1000 ms: an id due in 40 ms and an exit in 300
            // ms give 40. A moment already past is raised to 0, because a negative timeout would
            // make poll wait without limit.
            timeout = std::min<int>(timeout, static_cast<int>(std::max<long long>(left, 0)));
        };
        if (nextId < ids.size()) until(nextIdAt);
        if (exitAt) until(*exitAt);
        std::vector<pollfd> fds{{signals, POLLIN, 0}};
        if (shown) fds.push_back({xcb_get_file_descriptor(window.connection), POLLIN, 0});
        ::poll(fds.data(), fds.size(), timeout);
        // Entry 0 is the signal descriptor whether or not there is a window. The reason and exit
        // code keep their initial values here, so both signals end as "terminated" with code 0.
        if (fds[0].revents & POLLIN) break;
        // Called after each wake-up and not just when the descriptor is readable, since xcb may
        // have queued events while it was reading replies.
        if (shown && window.handleEvents()) {
            reason = "closed";
            break;
        }
    }
    appendLog(logPath, {{"event", "exit"}, {"pid", ::getpid()}, {"reason", reason}});
    return exitCode;
}
