#include "drive/PropfindRewriter.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/Utf8.h"

namespace daverost {

namespace {

constexpr std::string_view tag = "<D:href>/";

// Bytes at the end that may be the start of a tag completed by the next piece.
std::size_t splitTagLength(std::string_view text) {
    for (std::size_t length = std::min(text.size(), tag.size() - 1); length > 0; --length)
        if (text.substr(text.size() - length) == tag.substr(0, length)) return length;
    return 0;
}

// Bytes at the end that begin a character's sequence but don't complete it.
std::size_t splitCharacterLength(std::string_view text) {
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;  // complete, or invalid in a way the check will find
}

}  // namespace

namespace {

// A path may keep "&" unescaped; in XML text it must be written as an entity.
std::string asXmlText(const std::string& path) {
    std::string text;
    text.reserve(path.size());
    for (const char c : path) text += c == '&' ? std::string("&amp;") : std::string(1, c);
    return text;
}

}  // namespace

PropfindRewriter::PropfindRewriter(std::string prefix) : prefix_(asXmlText(prefix)) {}

bool PropfindRewriter::feed(const std::uint8_t* data, std::size_t size, std::string& out) {
    if (invalid_) return false;
    held_.append(reinterpret_cast<const char*>(data), size);
    const std::string_view text = held_;
    // A tag is ASCII and a split character is not, so the longer of the two holds both back.
    const std::size_t hold = std::max(splitTagLength(text), splitCharacterLength(text));
    const std::string_view ready = text.substr(0, text.size() - hold);
    if (!platform::isValidUtf8(ready)) {
        invalid_ = true;
        return false;
    }
    for (std::size_t position = 0;;) {
        const std::size_t found = ready.find(tag, position);
        out.append(
            ready.substr(position, (found == std::string_view::npos ? ready.size() : found) - position));
        if (found == std::string_view::npos) break;
        out.append("<D:href>").append(prefix_).append("/");
        position = found + tag.size();
    }
    held_.erase(0, ready.size());
    return true;
}

bool PropfindRewriter::finish(std::string& out) {
    if (invalid_ || !platform::isValidUtf8(held_)) {
        invalid_ = true;
        return false;
    }
    out.append(held_);
    held_.clear();
    return true;
}

}  // namespace daverost
