#include "platform/Pasteboard.h"

#include <mutex>

namespace daverost::platform {

namespace {
std::mutex installLock;
std::shared_ptr<Pasteboard> installed;
}  // namespace

void Pasteboard::install(std::shared_ptr<Pasteboard> pasteboard) {
    std::lock_guard lock(installLock);
    installed = std::move(pasteboard);
}

Pasteboard& Pasteboard::general() {
    std::lock_guard lock(installLock);
    if (!installed) installed = std::make_shared<MemoryPasteboard>();
    return *installed;
}

void MemoryPasteboard::writeText(const std::string& text) {
    offer(text);
}

void MemoryPasteboard::writePng(const Bytes& png) {
    offer(std::nullopt, png);
}

void MemoryPasteboard::offer(std::optional<std::string> text, std::optional<Bytes> png,
                             std::optional<Bytes> otherImageAsPng) {
    text_ = std::move(text);
    png_ = std::move(png);
    otherImagePng_ = std::move(otherImageAsPng);
    ++changeCount_;
}

}  // namespace daverost::platform
