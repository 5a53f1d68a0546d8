#pragma once

#include <QApplication>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace daverost::testing {

// One QApplication for the program (offscreen unless a display is set), with the Qt-backed main
// queue installed so background work lands on its event loop.
QApplication& screenTestApp();

// Spins the event loop until `done` holds; false after the time-out.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

struct TestStream {
    std::filesystem::path file;
    int width = 0;
    int height = 0;
};
// An H.264 Annex-B file made by ffmpeg (libx264, testsrc2, no B-frames, several slices per
// frame); every keyframe carries SPS and PPS.
TestStream makeTestStream(const std::filesystem::path& folder, const std::string& name, int width, int height,
                          int frames, int keyInterval, int fps = 30);

// The packet without its SPS and PPS units.
Bytes withoutParameterSets(const Bytes& packet);

// The stream's access units as ffprobe reports them (position and size in the file).
std::vector<Bytes> probePackets(const std::filesystem::path& file);

// The NAL unit types of the file in order, as ffmpeg's trace_headers filter reports them.
std::vector<int> traceNalTypes(const std::filesystem::path& file);

// ffmpeg's own decode of the file as RGB32 images, one per frame.
std::vector<QImage> referenceFrames(const TestStream& stream);

// Largest channel difference between two images over a grid of sample points.
int largestDifference(const QImage& a, const QImage& b, int gridSteps = 12);

Bytes readFile(const std::filesystem::path& file);

}  // namespace daverost::testing
