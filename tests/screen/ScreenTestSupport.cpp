/*
 * Gives the screen tests their Qt application, an event-loop wait, H.264 clips and reference data
 * to compare with. Clips are encoded by running ffmpeg, and ffprobe and ffmpeg are run again for
 * packets, unit types and decoded pictures, so expected values come from a second implementation.
 * Failing tools are not reported by exceptions: callers get an empty path or an empty list and
 * have to check for it. screenTestApp must run before code that needs the event loop or the main
 * queue.
 */
#include "ScreenTestSupport.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "screen/AnnexB.h"

namespace daverost::testing {

namespace {
// Inside single quotes the shell leaves everything alone except the quote itself, which is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Returns standard output only, and drops the exit status. A command that failed to start and one
// that printed nothing both give an empty string.
std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}
}  // namespace

QApplication& screenTestApp() {
    // Built on the first call and deliberately reached through a pointer: the application is not
    // destroyed during static destruction at exit.
    static QApplication* app = [] {
        // Qt reads the variable while QApplication is constructed, so it has to be set before
        // that. A value from the environment is kept.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its whole life, hence the statics.
        static int argc = 1;
        static char name[] = "screen_tests";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        platform::MainQueue::install(std::make_shared<platform::QtMainQueue>());
        return created;
    }();
    return *app;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it gets at least one try even with a time-out
    // of zero; if it already holds, no events are run.
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from using a full core.
        QThread::msleep(2);
    }
    return true;
}

TestStream makeTestStream(const std::filesystem::path& folder, const std::string& name, int width, int height,
                          int frames, int keyInterval, int fps) {
    TestStream stream{folder / (name + ".h264"), width, height};
    std::ostringstream command;
    // "-bf 0" keeps decoding order equal to display order, and "repeat-headers=1" writes the
    // parameter sets again at each keyframe, so decoding can start at any of them.
    command << "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" << width << "x" << height
            << ":rate=" << fps << " -frames:v " << frames
            << " -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -pix_fmt yuv420p -g " << keyInterval
            << " -x264-params repeat-headers=1 " << quote(stream.file.string());
    // The cleared path is the only sign of failure; width and height stay filled in.
    if (std::system(command.str().c_str()) != 0) stream.file.clear();
    return stream;
}

std::vector<Bytes> probePackets(const std::filesystem::path& file) {
    // The last argument turns exceptions off: output that is not JSON becomes a discarded value,
    // which the is_object check below catches.
    const auto json = nlohmann::json::parse(
        capture("ffprobe -v error -select_streams v -show_packets -of json " + quote(file.string())), nullptr,
        false);
    const Bytes data = readFile(file);
    std::vector<Bytes> packets;
    if (!json.is_object()) return packets;
    for (const auto& entry : json["packets"]) {
        // ffprobe writes these numbers as JSON strings, so they are converted here.
        const auto pos = std::stoul(entry.value("pos", "0"));
        const auto size = std::stoul(entry.value("size", "0"));
        if (pos + size <= data.size()) packets.emplace_back(data.begin() + pos, data.begin() + pos + size);
    }
    return packets;
}

std::vector<int> traceNalTypes(const std::filesystem::path& file) {
    // ffmpeg logs to standard error, so 2>&1 is needed for capture to see the trace.
    const std::string log = capture("ffmpeg -nostdin -loglevel trace -i " + quote(file.string()) +
                                    " -c copy -bsf:v trace_headers -f null - 2>&1");
    std::vector<int> types;
    // One line per unit: "<bit position> nal_unit_type <bits> = <type>".
    const std::string unit = " nal_unit_type ";
    bool inPackets = false;  // the first lines describe the extradata, not the file's units
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("] Packet: ") != std::string::npos) inPackets = true;
        // The value follows the last " = " on the line: "3 nal_unit_type 00111 = 7" gives 7.
        const auto at = line.find(unit);
        const auto equals = line.rfind(" = ");
        if (inPackets && at != std::string::npos && equals != std::string::npos && equals > at)
            types.push_back(std::atoi(line.c_str() + equals + 3));
    }
    return types;
}

std::vector<QImage> referenceFrames(const TestStream& stream) {
    const auto raw = stream.file.string() + ".bgra";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + quote(stream.file.string()) +
                                " -f rawvideo -pix_fmt bgra " + quote(raw);
    std::vector<QImage> frames;
    if (std::system(command.c_str()) != 0) return frames;
    const Bytes data = readFile(raw);
    // Four bytes per pixel: 216 x 468 makes 404,352 bytes. The cast comes first so that the
    // product is formed in size_t.
    const std::size_t frameSize = static_cast<std::size_t>(stream.width) * stream.height * 4;
    // An incomplete frame at the end of the file is left out.
    for (std::size_t offset = 0; offset + frameSize <= data.size(); offset += frameSize) {
        // On a little-endian machine RGB32 pixels lie in memory as B, G, R and a fourth byte, the
        // order ffmpeg wrote, so rows can be copied as they are.
        QImage image(stream.width, stream.height, QImage::Format_RGB32);
        for (int y = 0; y < stream.height; ++y)
            std::memcpy(image.scanLine(y),
                        data.data() + offset + static_cast<std::size_t>(y) * stream.width * 4,
                        static_cast<std::size_t>(stream.width) * 4);
        frames.push_back(image);
    }
    return frames;
}

int largestDifference(const QImage& a, const QImage& b, int gridSteps) {
    // One more than the largest possible channel difference, 255, so images of different size fail
    // whatever tolerance a test uses.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    // Starting at 1 leaves out the borders: with 12 steps there are 11 x 11 points, and a width of
    // 216 is sampled from x = 18 to 198.
    for (int i = 1; i < gridSteps; ++i)
        for (int j = 1; j < gridSteps; ++j) {
            const int x = a.width() * i / gridSteps, y = a.height() * j / gridSteps;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

Bytes withoutParameterSets(const Bytes& packet) {
    Bytes out;
    for (const auto& unit : splitAnnexBNalUnits(packet)) {
        const int type = nalUnitType(packet[unit.offset]);
        if (type == nalTypeSps || type == nalTypePps) continue;
        // Each kept unit gets a 4-byte start code whatever it had before, so the result can differ
        // from the input in more than the missing units.
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), packet.begin() + unit.offset, packet.begin() + unit.offset + unit.size);
    }
    return out;
}

// A file that cannot be opened reads as empty.
Bytes readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace daverost::testing
