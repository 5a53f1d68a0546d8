// Pictures from the phone, the way the app handles them: the work-pool part on a thread of its
// own, then the main thread's part, timed apart, with the memory still held afterwards.
//   photos_bench [--rounds R]
// strip: a recent-photos reply of 30 thumbnails of 4000 x 4000 (one-colour PNGs, ~2.3 MB) parsed
// and decoded for the strip, then the panel's photo section refreshed and painted with them.
// clipboard: a 12 MP JPEG made ready for the clipboard, then put on the Qt clipboard.
#include <QApplication>
#include <QBuffer>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/PhoneImage.h"
#include "app/PhotosController.h"
#include "app/RecentPhotosReply.h"
#include "panel/FilesToolsSection.h"
#include "platform/Base64.h"
#include "platform/qt/QtPasteboard.h"
#include "support/CommandLine.h"
#include "support/Figures.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"

using namespace daverost;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Bytes encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return Bytes(out.begin(), out.end());
}

// Runs `work` on a thread of its own, as the work pool would, and says how long it took.
template <typename Work>
double onWorker(Work&& work) {
    const auto start = Clock::now();
    std::thread(std::forward<Work>(work)).join();
    return millisecondsSince(start);
}

std::string stripReply() {
    QImage picture(4000, 4000, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    const std::string thumb = platform::base64Encode(encoded(picture, "PNG"));
    nlohmann::json body = {{"photos", nlohmann::json::array()}};
    for (int i = 0; i < 30; ++i)
        body["photos"].push_back(
            {{"name", "IMG_" + std::to_string(i) + ".jpg"}, {"webPath", "/p"}, {"thumb", thumb}});
    return body.dump();
}

void stripRound(const std::string& reply, bench::Figures& figures) {
    const long before = bench::residentKiB();
    std::vector<RecentPhonePhoto> photos;
    const double worker = onWorker([&] {
        photos = recentPhotosFrom(nlohmann::json::parse(reply), PhotosController::maxRecentPhotos, 2.0);
    });
    panel::PanelActions actions;
    panel::FilesToolsSection section(actions);
    panel::PanelState state;
    state.recentPhotos = photos;
    const auto start = Clock::now();
    section.refresh(state);
    section.resize(340, section.sizeHint().height());
    (void)section.grab();
    const double main = millisecondsSince(start);
    figures.add("strip: entries kept", static_cast<double>(photos.size()));
    figures.add("strip: work pool ms", worker);
    figures.add("strip: main thread ms (refresh and paint)", main);
    figures.add("strip: memory held MB", (bench::residentKiB() - before) / 1024.0);
}

Bytes twelveMegapixelJpeg() {
    QImage picture(4000, 3000, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y,
                             qRgb((x + random->bounded(24)) & 0xff, (y / 12 + random->bounded(24)) & 0xff,
                                  ((x * y) >> 10) & 0xff));
    return encoded(picture, "JPEG", 90);
}

void clipboardRound(const Bytes& jpeg, platform::QtPasteboard& pasteboard, bench::Figures& figures) {
    const long before = bench::residentKiB();
    std::optional<ClipboardPicture> picture;
    const double worker = onWorker([&] { picture = clipboardPicture(jpeg, photoDecodeLimitMiB); });
    if (!picture) std::abort();
    const auto start = Clock::now();
    pasteboard.writeImage(picture->png, platform::EncodedImage{picture->originalType, jpeg});
    const double main = millisecondsSince(start);
    figures.add("clipboard: PNG MB", picture->png.size() / 1e6);
    picture.reset();
    figures.add("clipboard: work pool ms", worker);
    figures.add("clipboard: main thread ms", main);
    figures.add("clipboard: memory held MB", (bench::residentKiB() - before) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    const bench::CommandLine line(argc, argv, "[--rounds R, default 3]");
    line.options({"--rounds"}, [&](std::string_view, const char* value) {
        rounds = static_cast<int>(line.whole(value, 3, "--rounds", 1, 100));
    });
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    bench::Figures figures;
    const std::string reply = stripReply();
    figures.add("strip: reply MB", reply.size() / 1e6);
    const Bytes jpeg = twelveMegapixelJpeg();
    figures.add("clipboard: JPEG MB", jpeg.size() / 1e6);
    platform::QtPasteboard pasteboard;
    for (int round = 0; round < rounds; ++round) {
        stripRound(reply, figures);
        clipboardRound(jpeg, pasteboard, figures);
    }
    figures.print();
    bench::printLoadAverage();
    return 0;
}
