#pragma once

#include <QObject>
#include <QPointer>

#include "platform/Pasteboard.h"

class QClipboard;
class QMimeData;

namespace daverost::platform {

// The Qt clipboard behind Pasteboard. Create it on the main thread after the QGuiApplication.
// Qt has no change counter: this one counts the clipboard's change signals, and counts each of
// our own writes exactly once whether or not the platform reports it back.
class QtPasteboard : public Pasteboard {
  public:
    QtPasteboard();
    ~QtPasteboard() override;

    std::int64_t changeCount() const override { return changeCount_; }
    std::optional<std::string> readText() override;
    std::optional<Bytes> readPng() override;
    std::optional<Bytes> readOtherImageAsPng() override;
    void writeText(const std::string& text) override;
    void writePng(const Bytes& png) override;
    void writeImage(const Bytes& png, const std::optional<EncodedImage>& original) override;

  private:
    void clipboardChanged();
    void setOwnData(QMimeData* data);
    const QMimeData* contents() const;

    QClipboard* clipboard_;
    QObject context_;
    std::int64_t changeCount_ = 0;
    const QMimeData* ownData_ = nullptr;  // identity only; owned by the clipboard
    bool awaitingEcho_ = false;
};

}  // namespace daverost::platform
