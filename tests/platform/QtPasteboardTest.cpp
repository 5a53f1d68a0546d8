/*
 * Tests the Qt-backed pasteboard on the clipboard of Qt's offscreen platform: its change counter,
 * and how text, PNG and other pictures are written and read back. Each test calls app() first,
 * because the clipboard needs an application object, and then makes its own pasteboard. Counts are
 * compared with a value taken beforehand, as the tests share one clipboard. Changes by other
 * programs are imitated by setting Qt's clipboard directly, past the pasteboard.
 */
#include "platform/qt/QtPasteboard.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "support/TestApplication.h"

namespace daverost::platform {
namespace {

// Never the desktop's own clipboard.
QGuiApplication& app() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform while the application object is built, so the variable has to be set
    // before this call.
    return testing::testApplication("platform_qt_tests");
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// Width and height differ, so swapped dimensions would show.
QImage sample() {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 60));
    return image;
}

TEST(QtPasteboard, OwnWritesMoveTheCounterOnceAndReadBack) {
    app();
    QtPasteboard pasteboard;
    const auto start = pasteboard.changeCount();

    pasteboard.writeText("zażółć");
    // Exactly one step: counting both the write and the clipboard's own change signal for it would
    // give two.
    EXPECT_EQ(pasteboard.changeCount(), start + 1);
    EXPECT_EQ(pasteboard.readText(), "zażółć");
    EXPECT_FALSE(pasteboard.readPng());

    const Bytes png = {0x89, 'P', 'N', 'G', 1, 2, 3};  // not decoded: passed on as it is
    pasteboard.writePng(png);
    EXPECT_EQ(pasteboard.changeCount(), start + 2);
    EXPECT_EQ(pasteboard.readPng(), png);
    // Each write replaces the whole content, so the earlier text is gone. The PNG does not count
    // as another kind of image either.
    EXPECT_FALSE(pasteboard.readText());
    EXPECT_FALSE(pasteboard.readOtherImageAsPng());
}

// A picture is offered as the bytes made ready on the worker, under their types; nothing is
// decoded on the main thread, however large the photo.
TEST(QtPasteboard, ImagesAreOfferedAsTheirBytesWithoutDecoding) {
    app();
    QtPasteboard pasteboard;
    const QByteArray png = encoded(sample(), "PNG");
    const QByteArray jpeg = encoded(sample(), "JPEG");
    const auto bytes = [](const QByteArray& data) { return Bytes(data.begin(), data.end()); };
    struct Case {
        const char* what;
        std::optional<EncodedImage> original;
        QStringList formats;
    };
    // An original that is itself a PNG adds no second entry: the last case offers image/png once.
    const Case cases[] = {
        {"PNG only", std::nullopt, {"image/png"}},
        {"the phone's JPEG beside it", EncodedImage{"image/jpeg", bytes(jpeg)}, {"image/png", "image/jpeg"}},
        {"PNG given twice", EncodedImage{"image/png", bytes(png)}, {"image/png"}},
    };
    for (const Case& c : cases) {
        const auto before = pasteboard.changeCount();
        pasteboard.writeImage(bytes(png), c.original);
        EXPECT_EQ(pasteboard.changeCount(), before + 1) << c.what;
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->formats(), c.formats) << c.what << ": no decoded image among them";
        EXPECT_EQ(data->data("image/png"), png) << c.what;
        if (c.original)
            EXPECT_EQ(bytes(data->data(QString::fromStdString(c.original->type))), c.original->bytes)
                << c.what;
        EXPECT_EQ(pasteboard.readPng(), bytes(png)) << c.what;
    }
}

TEST(QtPasteboard, OtherApplicationsChangesAreCountedAndImagesConvertedToPng) {
    app();
    QtPasteboard pasteboard;
    const auto start = pasteboard.changeCount();

    // The clipboard takes ownership of the data in setMimeData, so it is not deleted here.
    auto* bmp = new QMimeData();
    bmp->setData("image/bmp", encoded(sample(), "BMP"));
    QGuiApplication::clipboard()->setMimeData(bmp);
    EXPECT_EQ(pasteboard.changeCount(), start + 1);
    // A BMP is not passed off as PNG; it is reached only through the converting read below.
    EXPECT_FALSE(pasteboard.readPng());
    auto png = pasteboard.readOtherImageAsPng();
    ASSERT_TRUE(png);
    const QImage back =
        QImage::fromData(QByteArray(reinterpret_cast<const char*>(png->data()), png->size()), "PNG");
    EXPECT_EQ(back.size(), QSize(7, 5));
    // An exact colour can be expected because BMP and PNG are both lossless.
    EXPECT_EQ(back.pixelColor(3, 2), QColor(200, 30, 60));

    QGuiApplication::clipboard()->setImage(sample());
    EXPECT_EQ(pasteboard.changeCount(), start + 2);
    EXPECT_TRUE(pasteboard.readOtherImageAsPng());

    // The type promises a picture but the bytes cannot be decoded, so the read gives nothing
    // instead of an empty PNG.
    auto* broken = new QMimeData();
    broken->setData("image/bmp", "not an image");
    QGuiApplication::clipboard()->setMimeData(broken);
    EXPECT_FALSE(pasteboard.readOtherImageAsPng());
}

}  // namespace
}  // namespace daverost::platform
