/*
 * Routes each write through offer(), which replaces all the contents, forgets the original image
 * and moves the counter by one.
 */
#include "platform/Pasteboard.h"

namespace daverost::platform {

void MemoryPasteboard::writeText(const std::string& text) {
    offer(text);
}

void MemoryPasteboard::writePng(const Bytes& png) {
    offer(std::nullopt, png);
}

void MemoryPasteboard::writeImage(const Bytes& png, const std::optional<EncodedImage>& original) {
    offer(std::nullopt, png);
    // Has to follow offer(), which resets this field.
    originalImage_ = original;
}

void MemoryPasteboard::offer(std::optional<std::string> text, std::optional<Bytes> png,
                             std::optional<Bytes> otherImageAsPng) {
    text_ = std::move(text);
    png_ = std::move(png);
    otherImagePng_ = std::move(otherImageAsPng);
    originalImage_.reset();
    ++changeCount_;
}

}  // namespace daverost::platform
