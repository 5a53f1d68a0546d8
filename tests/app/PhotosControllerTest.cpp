// Pictures from the phone: the screenshot over the fake adb, and the camera wait, the strip and
// the saved photos against the fake phone through the real tunnel.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QUrl>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

#include "FakePhoneState.h"
#include "app/PhoneImage.h"
#include "app/PhotoFileName.h"
#include "app/PhotosController.h"
#include "platform/Base64.h"
#include "platform/ScreenInfo.h"
#include "platform/UrlOpener.h"
#include "sync/ReceivedFileName.h"

namespace daverost {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Draws a one-colour picture of the given size and returns it encoded as `format`. The result of
// save() is not checked, so a format Qt has no writer for gives empty Bytes.
Bytes encodedImage(const char* format, int width = 8, int height = 6) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

std::string base64(const Bytes& bytes) {
    return platform::base64Encode(bytes);
}

// Reads the whole file as raw bytes; a file that can't be opened gives empty Bytes, so comparing
// it with a real picture fails rather than throws.
Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Qt recognises the format from the bytes themselves, so the same helper reads PNG and JPEG. Bytes
// that are no picture give a null image.
QImage decode(const Bytes& bytes) {
    return QImage::fromData(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

// Every file the phone names goes through one cleaner: an upload's name and a downloaded photo's
// differ only in where the name's last part begins and in the name used when nothing is left.
TEST(PhoneFileNameRule, UploadsAndPhotosShareOneCleaner) {
    // The upload fallback carries the time handed to safeReceivedFileName below, 1700000000, which
    // is why that call and this text must change together.
    const std::string plik = "plik_1700000000";
    const struct {
        std::string name;
        std::string upload;
        std::string photo;
    } cases[] = {
        {"DCIM/Camera/IMG_1.jpg", "IMG_1.jpg", "IMG_1.jpg"},
        {"a\\b\\c.png", "a-b-c.png", "c.png"},
        {"../../../etc/passwd", "passwd", "passwd"},
        {"IMG.jpg", "IMG.jpg", "IMG.jpg"},
        {"..", plik, "photo.jpg"},
        {"x/.", plik, "photo.jpg"},
        {"dir/", "dir", "photo.jpg"},
        {"", plik, "photo.jpg"},
        {"...hidden.jpg", "hidden.jpg", "hidden.jpg"},
        {"a\nb.jpg", "ab.jpg", "ab.jpg"},
        {"bad\xff.jpg", "bad\uFFFD.jpg", "bad\uFFFD.jpg"},
        // Marks that make a name read as another: this one would show as "exe.jpg".
        {"DCIM/\u202Egpj.exe", "gpj.exe", "gpj.exe"},
        {"IMG\u2066_1\u2069.jpg", "IMG_1.jpg", "IMG_1.jpg"},
        {"c1\u0085\u009B.jpg", "c1.jpg", "c1.jpg"},
        {"a\u2028b\u2029.jpg", "ab.jpg", "ab.jpg"},
        {std::string(256, 'x'), std::string(200, 'x'), std::string(200, 'x')},
    };
    // Each name goes through both rules. "a\b\c.png" shows where they part: an upload keeps the
    // backslashes as dashes, a photo takes what follows the last one. For "dir/" the upload falls
    // back on "dir", while the photo finds nothing after the slash and becomes "photo.jpg".
    for (const auto& c : cases) {
        EXPECT_EQ(sync::safeReceivedFileName(c.name, 1700000000), c.upload) << c.name;
        EXPECT_EQ(photoFileName(c.name), c.photo) << c.name;
    }
}

// Thumbnails are decoded once, straight to the square drawn, and only within bounds.
TEST(PhoneThumbnail, DecodedToCoverItsSquareWithinBounds) {
    // A PNG whose header announces 20000 × 20000 pixels behind a few bytes.
    const Bytes huge = *platform::base64Decode(
        "iVBORw0KGgoAAAANSUhEUgAATiAAAE4gCAIAAABsEtFuAAAAC0lEQVR4nGNgQAIAAA0AATBGj/4AAAAASUVORK5CYII=");
    // A real one-colour picture of 4200 × 4200 in a few tens of kilobytes. A JPEG decodes at a
    // fraction of its size, within the reader's own memory limit, so only the bound on the
    // pixels it announces refuses it.
    QImage flat(4200, 4200, QImage::Format_Grayscale8);
    // A single flat colour compresses so well that 17,640,000 pixels still fit in a small file.
    flat.fill(Qt::darkCyan);
    QByteArray flatJpeg;
    QBuffer flatBuffer(&flatJpeg);
    flatBuffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&flatBuffer, "JPEG");
    // Optimized coding tables shrink the file further, which keeps the byte limit from being what
    // refuses it.
    writer.setOptimizedWrite(true);
    // Without this check a failed write would leave no bytes, and the case would be refused for
    // being empty rather than for its pixels.
    ASSERT_TRUE(writer.write(flat));
    const Bytes manyPixels(flatJpeg.begin(), flatJpeg.end());
    Bytes padded = encodedImage("PNG", 8, 6);
    // Zeros are added behind a complete 8 × 6 PNG until it is one byte past the limit, so its
    // length is what is wrong with it, not the picture at its start.
    padded.resize(maxThumbnailBytes + 1);
    struct Case {
        const char* what;
        Bytes bytes;
        int side;
        QSize expected;  // invalid: refused
    };
    // The expected sizes come from covering a square and cropping the rest. 1200 × 800 for side 50
    // scales to 75 × 50 and keeps 50 × 50; 300 × 600 for side 100 scales to 100 × 200 and keeps
    // 100 × 100. 40 × 30 is smaller than the square, so it stays at its own scale and only its 30
    // × 30 remains; 2 × 30000 likewise leaves 2 × 2.
    const Case cases[] = {
        {"wide JPEG", encodedImage("JPEG", 1200, 800), 50, {50, 50}},
        {"tall PNG at twice the scale", encodedImage("PNG", 300, 600), 100, {100, 100}},
        {"small one is not enlarged", encodedImage("PNG", 40, 30), 100, {30, 30}},
        {"extreme shape keeps only its square", encodedImage("PNG", 2, 30000), 50, {2, 2}},
        {"huge announced size", huge, 50, {}},
        {"decodable, past the pixel bound", manyPixels, 50, {}},
        {"too many bytes", padded, 50, {}},
        {"no picture", toBytes("hello"), 50, {}},
        {"nothing", {}, 50, {}},
    };
    for (const Case& c : cases) {
        const QImage image = decodedThumbnail(c.bytes, c.side);
        // A null QImage reports 0 × 0, but a default QSize is -1 × -1. Mapping null to QSize()
        // lets the refused cases match their empty `expected`.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.expected) << c.what;
    }
}

// Fixture that puts the photo code on a clock of its own, counts the shutter sounds and records
// what is handed to the desktop. The fake phone, adb, clipboard and main loop come from the base
// class.
class PhotosControllerTest : public testing::FakePhoneState {
  protected:
    // Replaces the outside world of the photo code. `now` and `pause` belong together: time moves
    // only when the code pauses, so a wait that polled without pausing would not reach its
    // deadline. The lambdas hold `this`, so the fixture has to outlive their use.
    void addDependencies(AppState::Dependencies& dependencies) override {
        dependencies.photos.bridge = bridge_;
        // Each pause moves the camera's clock on by its length at once.
        dependencies.photos.now = [this] {
            return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clockNs_.load()));
        };
        dependencies.photos.pause = [this](std::chrono::milliseconds d) {
            // Adds the full requested length, whatever the real sleep below takes: a one-second
            // pause moves the clock by 1,000,000,000 ns.
            clockNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
            // The short real sleep gives the other threads time to run between polls. Forty-five
            // pauses of a second cost about 90 ms here, plus the requests themselves.
            std::this_thread::sleep_for(2ms);
        };
        dependencies.photos.playPhotoSound = [this] { ++sounds_; };
        dependencies.urlOpener = desktop_;
    }
    // Builds one scripted reply of the photo list from (name, webPath) pairs, in the order given.
    // Every entry gets the same valid 8 × 6 PNG thumbnail, so none is dropped for its picture
    // unless a test replaces it.
    static json photosReply(const std::vector<std::pair<std::string, std::string>>& entries) {
        json photos = json::array();
        for (const auto& [name, webPath] : entries)
            photos.push_back({{"name", name}, {"webPath", webPath}, {"thumb", base64(encodedImage("PNG"))}});
        return {{"status", 200}, {"body_json", {{"photos", photos}}}};
    }
    // Returns the logged requests whose path equals `path` exactly, in log order. The path is
    // compared as logged, so an escaped character must be written escaped. The short wait also
    // bounds the tests that expect no request at all.
    std::vector<json> requestsTo(const std::string& path) const {
        std::vector<json> found;
        for (const auto& entry : phone_->waitForLog(1, 200ms))
            if (entry.value("path", "") == path) found.push_back(entry);
        return found;
    }
    // Makes adb list one attached phone, PHONE, and answer its screencap with the given bytes. Any
    // other adb command succeeds with no output, which covers starting the camera. Calling it
    // again swaps in a new screenshot.
    void usePhoneOnCable(const Bytes& screenshot) {
        adb_.setScenario({{"rules",
                           {{{"args", {"devices"}}, {"output", "List of devices attached\nPHONE\tdevice\n"}},
                            {{"args", {"-s", "PHONE", "exec-out", "screencap", "-p"}},
                             {"output_base64", base64(screenshot)}}}},
                          {"default", {{"output", ""}, {"exit", 0}}}});
    }

    // The fake time in nanoseconds, starting at 3600 s. It is atomic because the code under test
    // may read and advance it away from the test's thread.
    std::atomic<std::int64_t> clockNs_{3600000000000};
    std::atomic<int> sounds_{0};
    // The files handed to the default application, as paths.
    std::vector<fs::path> opened() const {
        std::vector<fs::path> files;
        // Opened files are recorded as URLs; toLocalFile undoes the percent-encoding, so names
        // with spaces, such as "IMG_1 (1).jpg", compare as plain paths.
        for (const auto& url : desktop_->opened)
            files.emplace_back(QUrl(QString::fromStdString(url)).toLocalFile().toStdString());
        return files;
    }
    // Shared with the app state, so a test can change the desktop's answers and clear its lists
    // while the app is running.
    const std::shared_ptr<platform::RecordingUrlOpener> desktop_ =
        std::make_shared<platform::RecordingUrlOpener>();
};

TEST_F(PhotosControllerTest, ScreenshotGoesToTheClipboardAndTheDesktopAsReceived) {
    const Bytes png = encodedImage("PNG", 40, 30);
    usePhoneOnCable(png);
    startPhone({{"routes", json::array()}}, {}, false);  // no phone needed on the network
    fs::create_directories(home_ / "Desktop");
    state_->capturePhoneScreenshotToClipboard(true);
    // The flag and the progress text are set before the call returns, so they can be checked
    // without pumping the main loop. The flag is also what turns away the second call below.
    EXPECT_TRUE(state_->isCapturingScreenshot.get());
    EXPECT_EQ(state_->lastTransferStatus.get(), "Wykonywanie zrzutu ekranu telefonu...");
    state_->capturePhoneScreenshotToClipboard(false);  // while one runs: nothing
    EXPECT_EQ(statusAfter("Wykonywanie zrzutu ekranu telefonu..."),
              "Zrzut ekranu (USB-C) w schowku i na Pulpicie");
    EXPECT_FALSE(state_->isCapturingScreenshot.get());
    // The clipboard must hold the very bytes adb sent, not a picture decoded and encoded again.
    EXPECT_EQ(pasteboard_->readPng(), png);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(home_ / "Desktop")) files.push_back(entry.path());
    // Exactly one file also shows that the call made during the capture saved nothing of its own.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(Daverost_Zrzut_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png)")))
        << files[0];
    EXPECT_EQ(readFile(files[0]), png);

    // The first capture has finished, so this one is accepted. Without the desktop copy the status
    // speaks of the clipboard alone.
    state_->capturePhoneScreenshotToClipboard(false);
    EXPECT_EQ(statusAfter("Wykonywanie zrzutu ekranu telefonu..."),
              "Zrzut ekranu telefonu (USB-C) skopiowano do schowka Ctrl+V");
}

TEST_F(PhotosControllerTest, AScreenshotTheDesktopFolderWontTakeIsSaidToBeOnlyInTheClipboard) {
    const Bytes png = encodedImage("PNG", 40, 30);
    usePhoneOnCable(png);
    startPhone({{"routes", json::array()}}, {}, false);
    // A folder nobody can make a file in, root included.
    fs::create_directory_symlink("/proc/self/fdinfo", home_ / "Desktop");
    state_->capturePhoneScreenshotToClipboard(true);
    EXPECT_EQ(statusAfter("Wykonywanie zrzutu ekranu telefonu..."),
              "Zrzut ekranu (USB-C) w schowku; nie udało się zapisać go na Pulpicie");
    // The failed save must not cost the user the picture: the clipboard still has all of it.
    EXPECT_EQ(pasteboard_->readPng(), png);
}

TEST_F(PhotosControllerTest, ScreenshotFailuresLeaveTheClipboardAlone) {
    startPhone({{"routes", json::array()}});
    state_->capturePhoneScreenshotToClipboard(false);  // adb sees no phone: the bridge's own text
    // The active phone's address is where wireless adb was tried.
    EXPECT_NE(statusAfter("Wykonywanie zrzutu ekranu telefonu...").find("127.0.0.2:5555"), std::string::npos);
    EXPECT_FALSE(state_->isCapturingScreenshot.get());
    // adb now succeeds, so this reaches the check of the picture itself, a different failure from
    // the missing phone above.
    usePhoneOnCable(Bytes(200, 0x42));  // bytes, but no picture
    state_->capturePhoneScreenshotToClipboard(false);
    EXPECT_EQ(statusAfter("Wykonywanie zrzutu ekranu telefonu..."), "Nie udało się wykonać zrzutu ekranu");
    // Zero changes after both failures: what the user had copied before stays in place.
    EXPECT_EQ(pasteboard_->changeCount(), 0);
}

TEST_F(PhotosControllerTest, CameraPhotoIsTakenOnceItIsNewAndNoLongerPending) {
    // The camera is started through adb, so a phone must be on the cable; the screenshot is not
    // used here.
    usePhoneOnCable({});
    const Bytes jpeg = encodedImage("JPEG", 16, 12);
    // The replies are used in order and the last one repeats. The first is the baseline with
    // old.jpg; the second brings nothing new; the third has a new name that is still pending; the
    // fourth has a+b.jpg, new and finished, which ends the wait. The repeated fourth then gives
    // the refreshed strip its two photos.
    startPhone(
        {{"routes",
          {{{"method", "POST"},
            {"path", "/mirel-api/recent-photos"},
            {"replies",
             {photosReply({{"old.jpg", "/DCIM/old.jpg"}}), photosReply({{"old.jpg", "/DCIM/old.jpg"}}),
              photosReply({{"IMG_2.JPG.PENDING", "/DCIM/p"}}),
              photosReply({{"a+b.jpg", "/DCIM/a+b.jpg"}, {"old.jpg", "/DCIM/old.jpg"}})}}},
           {{"method", "GET"}, {"path", "/DCIM/a+b.jpg"}, {"status", 200}, {"body_base64", base64(jpeg)}}}}});
    state_->capturePhotoToClipboard();
    EXPECT_TRUE(state_->isCapturingPhoto.get());
    EXPECT_EQ(state_->lastTransferStatus.get(), "Otwieram aparat na telefonie...");
    // The 30 s limit is real time, not the fake clock, and only stops a hung test.
    ASSERT_TRUE(main_->pumpUntil([&] { return !state_->isCapturingPhoto.get(); }, 30s));
    EXPECT_EQ(state_->lastTransferStatus.get(), "Zdjęcie w schowku komputera — wklej (Ctrl+V)");
    EXPECT_EQ(sounds_, 1);
    const auto copied = pasteboard_->readPng();
    ASSERT_TRUE(copied);
    // The clipboard's PNG is made from the JPEG, so its bytes can't be compared with the phone's;
    // the size shows it is the same picture.
    EXPECT_EQ(decode(*copied).size(), QSize(16, 12));
    ASSERT_TRUE(pasteboard_->originalImage());
    EXPECT_EQ(pasteboard_->originalImage()->type, "image/jpeg");
    EXPECT_EQ(pasteboard_->originalImage()->bytes, jpeg) << "the phone's own bytes beside the PNG";
    EXPECT_EQ(requestsTo("/DCIM/a+b.jpg").size(), 1u);  // "+" as it is, the pending one never fetched
    EXPECT_TRUE(requestsTo("/DCIM/p").empty());
    // Then the strip is refreshed.
    ASSERT_TRUE(main_->pumpUntil([&] { return state_->recentPhotos.get().size() == 2; }, 20s));
    bool cameraStarted = false;
    // Looks through all recorded adb calls, since others may come before or after. The camera
    // command is the fourth argument of its call.
    for (const auto& call : adb_.calls())
        cameraStarted =
            cameraStarted || (call.size() == 4 && call[3].find("STILL_IMAGE_CAMERA") != std::string::npos);
    EXPECT_TRUE(cameraStarted);
}

TEST_F(PhotosControllerTest, CameraWaitEndsAfterFortyFiveSecondsWithoutANewPhoto) {
    // The one reply repeats for every poll, so old.jpg is in the baseline and in each later list
    // and nothing ever counts as new. No phone is put on the cable, yet the wait still runs to its
    // end.
    startPhone({{"routes",
                 {{{"method", "POST"},
                   {"path", "/mirel-api/recent-photos"},
                   {"replies", {photosReply({{"old.jpg", "/DCIM/old.jpg"}})}}}}}});
    state_->capturePhotoToClipboard();
    ASSERT_TRUE(main_->pumpUntil([&] { return !state_->isCapturingPhoto.get(); }, 120s));
    EXPECT_EQ(state_->lastTransferStatus.get(), "Przekroczono czas oczekiwania na zdjęcie");
    // 1 baseline + 45 polls = 46. Changing the length of the wait or the pause between polls
    // changes this number.
    EXPECT_EQ(requestsTo("/mirel-api/recent-photos").size(), 46u);  // the baseline and one a second
    EXPECT_EQ(pasteboard_->changeCount(), 0);
    EXPECT_EQ(sounds_, 0);
}

// A port is a 64-bit number up to the connection: one beyond 65535 reaches nothing, however its
// lower 32 bits read.
TEST_F(PhotosControllerTest, TheCameraWaitTakesThePortWhole) {
    startPhone({{"routes",
                 {{{"method", "POST"},
                   {"path", "/mirel-api/recent-photos"},
                   {"replies", {photosReply({{"old.jpg", "/DCIM/old.jpg"}})}}}}}});
    auto device = *state_->activeDevice.get();
    // Adding 2^32 leaves the lower 32 bits as they were: 8080 would become 4294975376, which cut
    // to 32 bits is 8080 again. A cut anywhere on the way would therefore reach the fake phone.
    device.port += std::int64_t{1} << 32;
    state_->activeDevice = device;
    state_->capturePhotoToClipboard();
    ASSERT_TRUE(main_->pumpUntil([&] { return !state_->isCapturingPhoto.get(); }, 120s));
    EXPECT_EQ(state_->lastTransferStatus.get(), "Przekroczono czas oczekiwania na zdjęcie");
    // The timeout alone would also come from a phone that answers without a new photo; the empty
    // log proves that no request arrived.
    EXPECT_TRUE(phone_->waitForLog(1, 200ms).empty());
}

TEST_F(PhotosControllerTest, StripKeepsOnlyEntriesWithADecodableThumbnail) {
    // Takes a single well-formed entry out of a whole reply, to stand among the broken ones.
    json good = photosReply({{"IMG_1.jpg", "/DCIM/IMG_1.jpg"}})["body_json"]["photos"][0];
    // The first reply has five entries, of which four must go without spoiling the good one: a
    // thumbnail that is not base64, one that is base64 but no picture, one missing, and an entry
    // that is not an object. The second reply is valid JSON but an array.
    startPhone({{"routes",
                 {{{"method", "POST"},
                   {"path", "/mirel-api/recent-photos"},
                   {"replies",
                    {{{"status", 200},
                      {"body_json",
                       {{"photos",
                         {good,
                          {{"name", "b64"}, {"webPath", "/x"}, {"thumb", "not base64!"}},
                          {{"name", "noimage"}, {"webPath", "/y"}, {"thumb", base64(toBytes("hello"))}},
                          {{"name", "nothumb"}, {"webPath", "/z"}},
                          "text"}}}}},
                     {{"status", 200}, {"body", "[1,2]"}}}}}}}});
    state_->fetchRecentPhotos();
    EXPECT_TRUE(state_->isLoadingPhotos.get());
    ASSERT_TRUE(main_->pumpUntil([&] { return !state_->isLoadingPhotos.get(); }, 20s));
    ASSERT_EQ(state_->recentPhotos->size(), 1u);
    EXPECT_EQ(state_->recentPhotos->at(0).name, "IMG_1.jpg");
    EXPECT_EQ(state_->recentPhotos->at(0).webPath, "/DCIM/IMG_1.jpg");
    // The strip holds one photo at this point, so finding it empty afterwards means it was
    // cleared, not merely left alone.
    state_->fetchRecentPhotos();  // a reply that is no JSON object empties the strip
    ASSERT_TRUE(main_->pumpUntil([&] { return !state_->isLoadingPhotos.get(); }, 20s));
    EXPECT_TRUE(state_->recentPhotos->empty());
}

// A screen with a chosen scale, so that the expected thumbnail size doesn't depend on the machine
// running the test.
class FixedScreen : public platform::ScreenInfo {
  public:
    explicit FixedScreen(double scale) : scale_(scale) {}
    std::optional<platform::ScreenMetrics> mainScreen() const override {
        return platform::ScreenMetrics{scale_, 1600, 1000, 0};
    }

  private:
    double scale_;
};

// A phone listing many large thumbnails: the strip keeps a handful, each decoded at the size it
// is drawn on this screen, not at the size sent.
TEST_F(PhotosControllerTest, StripKeepsAHandfulOfThumbnailsAtTheirDrawnSize) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 30; ++i)
        entries.push_back({"IMG_" + std::to_string(i) + ".jpg", "/DCIM/" + std::to_string(i)});
    json reply = photosReply(entries);
    // The helper's 8 × 6 thumbnails are too small to be scaled down, so each is replaced by a
    // large one.
    for (auto& item : reply["body_json"]["photos"]) item["thumb"] = base64(encodedImage("JPEG", 1200, 800));
    startPhone(
        {{"routes", {{{"method", "POST"}, {"path", "/mirel-api/recent-photos"}, {"replies", {reply}}}}}});
    // The screen is installed for the whole process, so it must be in place before the fetch and
    // is taken out again once the strip has loaded.
    platform::ScreenInfo::install(std::make_shared<FixedScreen>(2.0));
    state_->fetchRecentPhotos();
    ASSERT_TRUE(main_->pumpUntil([&] { return !state_->isLoadingPhotos.get(); }, 60s));
    platform::ScreenInfo::install(nullptr);
    const auto& photos = state_->recentPhotos.get();
    ASSERT_EQ(photos.size(), PhotosController::maxRecentPhotos);
    EXPECT_EQ(photos.front().name, "IMG_0.jpg");
    // Thirty are sent and the last one kept is IMG_11, so the strip holds the first twelve in the
    // phone's order.
    EXPECT_EQ(photos.back().name, "IMG_11.jpg");
    for (const auto& photo : photos) {
        // 50 units on screen at scale 2.0 make 100 pixels. The pixel ratio must be set as well, or
        // the picture would be drawn at twice its size.
        EXPECT_EQ(photo.thumbnail.size(), QSize(100, 100)) << photo.name;
        EXPECT_EQ(photo.thumbnail.devicePixelRatio(), 2.0);
    }
}

TEST_F(PhotosControllerTest, SavedPhotosStayInDownloadsAndNeverOverwrite) {
    const Bytes jpeg = encodedImage("JPEG");
    startPhone({{"routes",
                 {{{"method", "GET"}, {"path", "/*"}, {"status", 200}, {"body_base64", base64(jpeg)}},
                  {{"method", "GET"}, {"path", "/text.txt"}, {"status", 200}, {"body", "plain words"}}}}});
    const fs::path downloads = home_ / "Downloads";
    fs::create_directories(downloads);
    // The user's own file already has the name of the first photo, which forces that photo to
    // "IMG_1 (1).jpg".
    std::ofstream(downloads / "IMG_1.jpg") << "mine";
    struct Case {
        std::string name, webPath, shown, savedAs;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"DCIM/Camera/IMG_1.jpg", "a+b.jpg", "IMG_1.jpg", "IMG_1 (1).jpg", true},
        {"../../../.bashrc", "/DCIM/x.jpg", "bashrc", "bashrc", true},  // no hidden file either
        {"..", "/DCIM/y.jpg", "photo.jpg", "photo.jpg", true},
        {"x\\..\\..\\evil.jpg", "/DCIM/z.jpg", "evil.jpg", "evil.jpg", true},
        {"notes.jpg", "/text.txt", "notes.jpg", "notes.jpg", false},  // no picture: shown, not opened
        // Direction marks that would turn the name around on screen, and controls.
        {"IMG_2\u202Egpj.exe\u200F\u2066\t\x07.jpg", "/DCIM/w.jpg", "IMG_2gpj.exe.jpg", "IMG_2gpj.exe.jpg",
         true},
    };
    for (const auto& c : cases) {
        // Both lists are emptied for each case, so that the checks below see only what this photo
        // caused.
        desktop_->opened.clear();
        desktop_->revealed.clear();
        // The two flags are copy-only and reveal; with both false the photo is saved and then
        // opened.
        state_->openRecentPhoto({Uuid(), c.name, c.webPath, {}}, false, false);
        EXPECT_EQ(state_->lastTransferStatus.get(), "Pobieranie " + c.shown + "...");
        EXPECT_EQ(statusAfter("Pobieranie " + c.shown + "..."), "Zapisano " + c.savedAs + " w Pobranych")
            << c.name;
        // Handed to the application or shown in the file manager: the list it belongs to grew.
        const auto expected = std::vector<fs::path>{downloads / c.savedAs};
        // notes.jpg arrives as plain words: it is still saved under its name, but goes to the file
        // manager instead of an application.
        EXPECT_EQ(c.opened ? opened() : desktop_->revealed, expected) << c.name;
        EXPECT_TRUE(c.opened ? desktop_->revealed.empty() : desktop_->opened.empty()) << c.name;
    }
    EXPECT_EQ(readFile(downloads / "IMG_1.jpg"), toBytes("mine"));
    EXPECT_EQ(readFile(downloads / "IMG_1 (1).jpg"), jpeg);
    EXPECT_FALSE(fs::exists(home_ / ".bashrc"));
    // The first case gave its webPath without a leading slash: the request has one, and the "+"
    // travels as %2B.
    EXPECT_EQ(requestsTo("/a%2Bb.jpg").size(), 1u);
    std::size_t inDownloads = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(downloads)) ++inDownloads;
    // Six saved photos and the user's own file make seven, so no partial or extra file is left
    // behind.
    EXPECT_EQ(inDownloads, cases.size() + 1);
}

// Saved outside Downloads, the photo is named as opened only when the desktop could open or
// show it; otherwise the status says where it was saved.
TEST_F(PhotosControllerTest, WithoutDownloadsThePhotoGoesToTheTemporaryFolder) {
    startPhone({{"routes",
                 {{{"method", "GET"},
                   {"path", "/*"},
                   {"status", 200},
                   {"body_base64", base64(encodedImage("PNG"))}}}}});
    // A plain file where the folder should be makes saving in Downloads impossible, whatever
    // rights the test runs with.
    std::ofstream(home_ / "Downloads") << "a file, not a folder";
    const fs::path temporary = home_ / "tmp";
    fs::create_directories(temporary);
    const fs::path folder = temporary / "Daverost_Photos";
    ::setenv("TMPDIR", temporary.c_str(), 1);
    // The four cases pair both ways of showing a photo with a desktop that accepts and one that
    // refuses. Each uses its own name, so no numbered copies come into play.
    const struct {
        std::string name;
        bool reveal, desktopTakesIt;
        std::string status;
    } cases[] = {
        {"IMG_9.png", true, true, "Otwarto IMG_9.png"},
        {"IMG_10.png", false, true, "Otwarto IMG_10.png"},
        {"IMG_11.png", true, false, "Nie udało się otworzyć IMG_11.png (zapisano w " + folder.string() + ")"},
        {"IMG_12.png", false, false,
         "Nie udało się otworzyć IMG_12.png (zapisano w " + folder.string() + ")"},
    };
    for (const auto& c : cases) {
        desktop_->opened.clear();
        desktop_->revealed.clear();
        desktop_->succeeds = c.desktopTakesIt;
        // The desktop answers late (a file manager's reply takes seconds): nothing is said of
        // opening until it has.
        desktop_->holdsAnswers = true;
        state_->openRecentPhoto({Uuid(), c.name, "/" + c.name, {}}, false, c.reveal);
        // A held answer means the download and the save are done and the desktop has been asked,
        // so only its reply is outstanding.
        ASSERT_TRUE(main_->pumpUntil([&] { return !desktop_->held.empty(); }, 20s)) << c.name;
        // One more round of the main loop gives a status set too early the chance to show itself
        // before the check.
        main_->pump();
        EXPECT_EQ(state_->lastTransferStatus.get(), "Pobieranie " + c.name + "...");
        // The final status is there as soon as the answer is given; nothing is pumped between this
        // and the check.
        desktop_->answerHeld(c.desktopTakesIt);
        EXPECT_EQ(state_->lastTransferStatus.get(), c.status);
        // The request is recorded even when the desktop refuses it, so the path is checked in all
        // four cases.
        EXPECT_EQ(c.reveal ? desktop_->revealed : opened(), std::vector<fs::path>{folder / c.name}) << c.name;
        EXPECT_TRUE(c.reveal ? desktop_->opened.empty() : desktop_->revealed.empty()) << c.name;
    }
    ::unsetenv("TMPDIR");
}

TEST_F(PhotosControllerTest, CopyOnlyPutsThePictureOnTheClipboard) {
    const Bytes jpeg = encodedImage("JPEG", 5, 7);
    startPhone({{"routes",
                 {{{"method", "GET"}, {"path", "/ok.jpg"}, {"status", 200}, {"body_base64", base64(jpeg)}},
                  {{"method", "GET"}, {"path", "/bad.jpg"}, {"status", 200}, {"body", "nope"}},
                  {{"method", "GET"}, {"path", "/gone.jpg"}, {"status", 404}}}}});
    // With copy-only set, the photo goes to the clipboard both as PNG and as the phone's original
    // JPEG bytes.
    state_->openRecentPhoto({Uuid(), "ok.jpg", "/ok.jpg", {}}, true, false);
    EXPECT_EQ(statusAfter("Pobieranie ok.jpg..."), "Skopiowano ok.jpg do schowka (Ctrl+V)");
    ASSERT_TRUE(pasteboard_->readPng());
    EXPECT_EQ(decode(*pasteboard_->readPng()).size(), QSize(5, 7));
    ASSERT_TRUE(pasteboard_->originalImage());
    EXPECT_EQ(pasteboard_->originalImage()->type, "image/jpeg");
    EXPECT_EQ(pasteboard_->originalImage()->bytes, jpeg);
    // The download itself succeeds with status 200 and fails only at decoding, so the text speaks
    // of reading the picture; the 404 below speaks of fetching it.
    state_->openRecentPhoto({Uuid(), "bad.jpg", "/bad.jpg", {}}, true, false);
    EXPECT_EQ(statusAfter("Pobieranie bad.jpg..."), "Nie udało się odczytać obrazu bad.jpg");
    state_->openRecentPhoto({Uuid(), "gone.jpg", "/gone.jpg", {}}, true, false);
    EXPECT_EQ(statusAfter("Pobieranie gone.jpg..."), "Nie udało się pobrać gone.jpg");
    // Only ok.jpg changed the clipboard; the two failures after it left that picture there.
    EXPECT_EQ(pasteboard_->changeCount(), 1);
}

}  // namespace
}  // namespace daverost
