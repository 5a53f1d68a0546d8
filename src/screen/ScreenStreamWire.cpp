/*
 * Decodes the stream's bytes without reading the socket. The two head parsers get no length, so
 * callers must pass at least headerSize or packetHeadSize bytes.
 */
#include "screen/ScreenStreamWire.h"

namespace daverost::screenwire {

namespace {
// High byte first: 0x04 0x38 gives 4 * 256 + 56 = 1080.
int u16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}
}  // namespace

std::optional<VideoSize> parseHeader(const std::uint8_t* header) {
    if (header[0] != 'D' || header[1] != 'V' || header[2] != 'Q' || header[3] != 'S') return std::nullopt;
    return VideoSize{u16(header + 4), u16(header + 6)};
}

std::optional<PacketHead> parsePacketHead(const std::uint8_t* head) {
    // Each byte is widened to unsigned first, since shifting one of 0x80 or more by 24 would
    // overflow an int.
    const std::uint32_t length = (std::uint32_t(head[0]) << 24) | (std::uint32_t(head[1]) << 16) |
                                 (std::uint32_t(head[2]) << 8) | std::uint32_t(head[3]);
    // Checked before the receiver allocates a buffer of this length.
    if (length < 1 || length > maxPacketLength) return std::nullopt;
    return PacketHead{length, head[4]};
}

PacketAction classifyPacket(std::uint8_t type, const std::uint8_t* payload, std::size_t length) {
    if (type == typeConfiguration) return {PacketAction::Kind::configuration, {}};
    if (type == typeSizeChange && length >= 4)
        return {PacketAction::Kind::sizeChange, {u16(payload), u16(payload + 2)}};
    return {PacketAction::Kind::frame, {}};
}

std::string authLine(const std::string& token) {
    return "AUTH " + token + "\n";
}

}  // namespace daverost::screenwire
