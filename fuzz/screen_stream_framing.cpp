// The phone screen stream's framing, walked over the input as the receiver reads a phone's
// stream: the 8-byte header, then packet heads and their payloads, the last one possibly cut
// short. Every head accepted must hold a length of 1 … 8,000,000 as its four bytes say, and the
// action of each packet must follow from its type and length alone; nothing may crash.

#include <cstdint>
#include <cstdlib>

#include "screen/ScreenStreamWire.h"

using namespace daverost;

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void checkPacket(const std::uint8_t* head, const std::uint8_t* payload, std::size_t available) {
    const auto parsed = screenwire::parsePacketHead(head);
    const std::uint32_t length = bigEndian32(head);
    if (!parsed) {
        if (length >= 1 && length <= screenwire::maxPacketLength) abort();
        return;
    }
    if (parsed->length != length || parsed->type != head[4]) abort();
    if (length < 1 || length > screenwire::maxPacketLength) abort();
    // A cut payload is classified by what arrived, as a short read would leave it.
    const std::size_t size = std::min<std::size_t>(length, available);
    const auto action = screenwire::classifyPacket(parsed->type, payload, size);
    using Kind = screenwire::PacketAction::Kind;
    const Kind expected = parsed->type == screenwire::typeConfiguration             ? Kind::configuration
                          : parsed->type == screenwire::typeSizeChange && size >= 4 ? Kind::sizeChange
                                                                                    : Kind::frame;
    if (action.kind != expected) abort();
    if (action.kind == Kind::sizeChange) {
        if (action.size.width != ((payload[0] << 8) | payload[1])) abort();
        if (action.size.height != ((payload[2] << 8) | payload[3])) abort();
        if (action.size.width < 0 || action.size.width > 0xFFFF || action.size.height < 0 ||
            action.size.height > 0xFFFF)
            abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < screenwire::headerSize) return 0;
    const auto header = screenwire::parseHeader(data);
    const bool magic = data[0] == 'D' && data[1] == 'V' && data[2] == 'Q' && data[3] == 'S';
    if (header.has_value() != magic) abort();
    if (header &&
        (header->width != ((data[4] << 8) | data[5]) || header->height != ((data[6] << 8) | data[7])))
        abort();
    // Packets are walked whatever the magic, so the packet rules see every input.
    std::size_t at = screenwire::headerSize;
    while (at + screenwire::packetHeadSize <= size) {
        const std::uint8_t* head = data + at;
        at += screenwire::packetHeadSize;
        checkPacket(head, data + at, size - at);
        const auto parsed = screenwire::parsePacketHead(head);
        if (!parsed) break;  // the receiver leaves the stream here
        at += std::min<std::size_t>(parsed->length, size - at);
    }
    return 0;
}
