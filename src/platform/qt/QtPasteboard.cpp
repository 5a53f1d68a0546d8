/*
 * Reads and writes text and images on the system clipboard and counts its changes. Every write
 * goes through setOwnData, which counts the change at once and marks that a report of it is due;
 * clipboardChanged then skips that report and counts any other. Images are offered as PNG, and
 * other formats found on the clipboard are converted to it.
 */
#include "platform/qt/QtPasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace daverost::platform {

namespace {
const QString pngType = QStringLiteral("image/png");

Bytes toBytes(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

QByteArray toByteArray(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

std::optional<Bytes> encodePng(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return std::nullopt;
    return toBytes(png);
}
}  // namespace

QtPasteboard::QtPasteboard() : clipboard_(QGuiApplication::clipboard()) {
    QObject::connect(clipboard_, &QClipboard::dataChanged, &context_, [this] { clipboardChanged(); });
}

QtPasteboard::~QtPasteboard() = default;

const QMimeData* QtPasteboard::contents() const {
    return clipboard_->mimeData(QClipboard::Clipboard);
}

void QtPasteboard::clipboardChanged() {
    // The flag alone isn't enough: another program may have replaced the contents before the
    // report came, and then the pointers differ and the change counts.
    if (awaitingEcho_ && ownData_ && contents() == ownData_) {
        // Our own write reported back: setOwnData counted it already.
        awaitingEcho_ = false;
        return;
    }
    awaitingEcho_ = false;
    ++changeCount_;
}

// The fields are set before setMimeData because dataChanged may be emitted from inside that call.
// The clipboard takes ownership of `data`.
void QtPasteboard::setOwnData(QMimeData* data) {
    ownData_ = data;
    awaitingEcho_ = true;
    ++changeCount_;
    clipboard_->setMimeData(data, QClipboard::Clipboard);
}

std::optional<std::string> QtPasteboard::readText() {
    const QMimeData* data = contents();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

std::optional<Bytes> QtPasteboard::readPng() {
    const QMimeData* data = contents();
    if (!data || !data->hasFormat(pngType)) return std::nullopt;
    return toBytes(data->data(pngType));
}

std::optional<Bytes> QtPasteboard::readOtherImageAsPng() {
    const QMimeData* data = contents();
    if (!data) return std::nullopt;
    for (const QString& format : data->formats()) {
        if (!format.startsWith(QStringLiteral("image/")) || format == pngType) continue;
        // The format name is derived from the MIME type: "image/jpeg" gives "JPEG". A format that
        // doesn't decode yields a null image, for which encodePng returns nothing, and the loop
        // tries the next.
        const QByteArray subtype = format.mid(6).toLatin1().toUpper();
        const QImage image = QImage::fromData(data->data(format), subtype.constData());
        if (auto png = encodePng(image)) return png;
    }
    // An image put on the clipboard by this process as a QImage.
    if (!data->hasFormat(pngType) && data->hasImage())
        return encodePng(qvariant_cast<QImage>(data->imageData()));
    return std::nullopt;
}

void QtPasteboard::writeText(const std::string& text) {
    auto* data = new QMimeData();
    data->setText(QString::fromStdString(text));
    setOwnData(data);
}

void QtPasteboard::writePng(const Bytes& png) {
    auto* data = new QMimeData();
    data->setData(pngType, toByteArray(png));
    setOwnData(data);
}

void QtPasteboard::writeImage(const Bytes& png, const std::optional<EncodedImage>& original) {
    auto* data = new QMimeData();
    data->setData(pngType, toByteArray(png));
    // An original that is itself PNG is left out, since setData under the same type would replace
    // the `png` bytes just stored.
    if (original && original->type != pngType.toStdString())
        data->setData(QString::fromStdString(original->type), toByteArray(original->bytes));
    setOwnData(data);
}

}  // namespace daverost::platform
