#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace daverost::platform {

// A picture's bytes and their MIME type ("image/jpeg", ...).
struct EncodedImage {
    std::string type;
    Bytes bytes;
};

// The system clipboard, reduced to what clipboard sync needs: a change counter, plain text and
// PNG images. Main thread only. The application gives its services the Qt-backed one; without
// one they keep a MemoryPasteboard of their own (tests give theirs).
class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Moves on every change of the contents, ours included; never goes back.
    virtual std::int64_t changeCount() const = 0;

    // The plain-text contents, when text is offered (possibly empty).
    virtual std::optional<std::string> readText() = 0;
    // The bytes offered as "image/png", exactly as offered.
    virtual std::optional<Bytes> readPng() = 0;
    // An image offered in any other format, decoded and encoded as PNG; nothing when there is
    // no such image or it does not decode.
    virtual std::optional<Bytes> readOtherImageAsPng() = 0;

    // Each write replaces the whole contents and moves the change counter once.
    virtual void writeText(const std::string& text) = 0;
    // The bytes go on as "image/png" unchanged; they are not decoded.
    virtual void writePng(const Bytes& png) = 0;
    // A picture for pasting, made ready off the main thread: the PNG bytes as "image/png" and,
    // when given, the same picture as the phone sent it under its own type. Nothing is decoded
    // or encoded here, so a large photo never holds up the main thread.
    virtual void writeImage(const Bytes& png, const std::optional<EncodedImage>& original) {
        (void)original;
        writePng(png);
    }
};

// An in-memory clipboard. `offer*` stand for another application changing the contents.
class MemoryPasteboard : public Pasteboard {
  public:
    std::int64_t changeCount() const override { return changeCount_; }
    std::optional<std::string> readText() override { return ++reads_, text_; }
    std::optional<Bytes> readPng() override { return ++reads_, png_; }
    std::optional<Bytes> readOtherImageAsPng() override { return ++reads_, otherImagePng_; }
    void writeText(const std::string& text) override;
    void writePng(const Bytes& png) override;
    void writeImage(const Bytes& png, const std::optional<EncodedImage>& original) override;

    // Replaces the contents with what is given, as another application would.
    void offer(std::optional<std::string> text, std::optional<Bytes> png = std::nullopt,
               std::optional<Bytes> otherImageAsPng = std::nullopt);

    // How often the contents were read (a poll without a change must not read them).
    int reads() const { return reads_; }
    // The picture in its own format that the last image write offered beside the PNG.
    const std::optional<EncodedImage>& originalImage() const { return originalImage_; }

  private:
    std::int64_t changeCount_ = 0;
    std::optional<std::string> text_;
    std::optional<Bytes> png_;
    std::optional<Bytes> otherImagePng_;
    std::optional<EncodedImage> originalImage_;
    int reads_ = 0;
};

}  // namespace daverost::platform
