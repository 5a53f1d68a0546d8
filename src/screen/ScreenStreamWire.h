#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace daverost {

// The phone screen stream's framing: an 8-byte header ("DVQS", width, height), then packets of a
// 5-byte head (u32 length, type) and the payload. Big-endian throughout.
namespace screenwire {

constexpr std::size_t headerSize = 8;
constexpr std::size_t packetHeadSize = 5;
constexpr std::uint32_t maxPacketLength = 8'000'000;
constexpr std::uint8_t typeConfiguration = 1;
constexpr std::uint8_t typeSizeChange = 3;

struct VideoSize {
    int width = 0;
    int height = 0;
    bool operator==(const VideoSize&) const = default;
};

// The picture size of a stream header; nothing when the magic is not "DVQS".
std::optional<VideoSize> parseHeader(const std::uint8_t* header);

struct PacketHead {
    std::uint32_t length = 0;
    std::uint8_t type = 0;
};
// Nothing when the length is outside 1 … maxPacketLength: the stream can't be followed further.
std::optional<PacketHead> parsePacketHead(const std::uint8_t* head);

// What a packet asks of the display.
struct PacketAction {
    enum class Kind { configuration, sizeChange, frame };
    Kind kind = Kind::frame;
    VideoSize size;  // for sizeChange
};
// A size change needs 4 payload bytes; a shorter one is handled like a frame.
PacketAction classifyPacket(std::uint8_t type, const std::uint8_t* payload, std::size_t length);

// "AUTH <token>\n".
std::string authLine(const std::string& token);

}  // namespace screenwire
}  // namespace daverost
