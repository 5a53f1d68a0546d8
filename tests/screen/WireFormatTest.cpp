/*
 * Checks the byte formats of the screen stream without a socket: cutting Annex-B packets into
 * units, the stream header, packet heads with the action each leads to, the auth line and the JSON
 * input lines. Most tests are tables of literal bytes with the expected result beside them, so a
 * new rule usually means a new row. The cases sit at the edges, such as the exact length limit or
 * a payload one byte too short.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/AnnexB.h"
#include "screen/ScreenInputEvents.h"
#include "screen/ScreenStreamWire.h"

namespace daverost {
namespace {

// `units` lists the expected contents without their start codes.
struct SplitCase {
    const char* name;
    Bytes packet;
    std::vector<Bytes> units;
};

TEST(AnnexBSplit, StartCodesAndStrayBytes) {
    // Zeros directly before a start code belong to the code: 65 01 00 00 00 01 gives the unit 65
    // 01. Without a code after them they are data, so 41 00 00 02 00 keeps its last zero.
    const std::vector<SplitCase> cases = {
        {"three units, mixed codes",
         {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x65, 0xCC},
         {{0x67, 0xAA}, {0x68, 0xBB}, {0x65, 0xCC}}},
        {"adjacent codes give no empty unit", {0, 0, 0, 1, 0, 0, 0, 1, 0x65}, {{0x65}}},
        {"bytes before the first code dropped", {0xAA, 0xBB, 0, 0, 1, 0x65}, {{0x65}}},
        {"lone 3-byte code", {0, 0, 1}, {}},
        {"code at the end", {0, 0, 1, 0x65, 0x01, 0, 0, 0, 1}, {{0x65, 0x01}}},
        {"no start code", {0x65, 0x88, 0x84}, {}},
        {"empty", {}, {}},
        {"zero bytes inside a unit stay", {0, 0, 1, 0x41, 0, 0, 2, 0}, {{0x41, 0, 0, 2, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> got;
        // A unit is an offset and a size within the packet, so it is of use only together with the
        // bytes it was cut from.
        for (const auto& unit : splitAnnexBNalUnits(c.packet))
            got.emplace_back(c.packet.begin() + unit.offset, c.packet.begin() + unit.offset + unit.size);
        EXPECT_EQ(got, c.units) << c.name;
    }
}

TEST(AnnexBSplit, LengthPrefixedFormKeepsOnlyTheGivenUnits) {
    const Bytes packet{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x65, 0xCC, 0, 0, 1, 0x41, 1, 2};
    auto units = splitAnnexBNalUnits(packet);
    ASSERT_EQ(units.size(), 4u);
    // Removes the units starting with 0x67 and 0x68. The offsets of the other two still count from
    // the start of the whole packet, which is why packet.data() is passed unchanged.
    units.erase(units.begin(), units.begin() + 2);
    // A 4-byte big-endian length takes the place of each start code, whether that had 3 or 4
    // bytes: 2 for 65 CC, 3 for 41 01 02.
    EXPECT_EQ(lengthPrefixed(packet.data(), units), (Bytes{0, 0, 0, 2, 0x65, 0xCC, 0, 0, 0, 3, 0x41, 1, 2}));
}

TEST(ScreenWire, Header) {
    // After the four letters come width and height as big-endian 16-bit numbers: 0x0438 = 1080 and
    // 0x0924 = 2340.
    const std::uint8_t phone[] = {'D', 'V', 'Q', 'S', 0x04, 0x38, 0x09, 0x24};
    EXPECT_EQ(screenwire::parseHeader(phone), (screenwire::VideoSize{1080, 2340}));
    const std::uint8_t zero[] = {'D', 'V', 'Q', 'S', 0, 0, 0, 0};
    // A size of zero is still a valid header. Only wrong letters give no value, and their case
    // matters.
    EXPECT_EQ(screenwire::parseHeader(zero), (screenwire::VideoSize{0, 0}));
    const std::uint8_t lower[] = {'d', 'v', 'q', 's', 0x04, 0x38, 0x09, 0x24};
    EXPECT_FALSE(screenwire::parseHeader(lower));
}

TEST(ScreenWire, PacketHeadsAndTheirActions) {
    using Kind = screenwire::PacketAction::Kind;
    struct Case {
        const char* name;
        // The head is five bytes, a big-endian 32-bit length and then the type; the length counts
        // the payload alone.
        Bytes packet;  // head then payload
        // False when the head ends the stream. The kind is then not compared, and the one in the
        // row is only a filler.
        bool followed;
        Kind kind;
        screenwire::VideoSize size;
    };
    // The limit is inclusive: 0x007A1200 is 8,000,000 and passes, one more does not. A size change
    // needs at least 4 payload bytes, as in 05 A0 0A 00 for 1440 x 2560; bytes after them are
    // ignored, and with fewer the packet counts as a frame.
    const std::vector<Case> cases = {
        {"length 0 ends the stream", {0, 0, 0, 0, 2}, false, Kind::frame, {}},
        {"8,000,001 ends the stream", {0x00, 0x7A, 0x12, 0x01, 2}, false, Kind::frame, {}},
        {"8,000,000 is read", {0x00, 0x7A, 0x12, 0x00, 2}, true, Kind::frame, {}},
        {"above 2^31 is not negative", {0xFF, 0xFF, 0xFF, 0xFF, 2}, false, Kind::frame, {}},
        {"type 1 is configuration", {0, 0, 0, 1, 1, 0x67}, true, Kind::configuration, {}},
        {"type 3 with 6 bytes",
         {0, 0, 0, 6, 3, 0x05, 0xA0, 0x0A, 0x00, 0, 0},
         true,
         Kind::sizeChange,
         {1440, 2560}},
        {"type 3 with exactly 4 bytes",
         {0, 0, 0, 4, 3, 0x04, 0x38, 0x09, 0x24},
         true,
         Kind::sizeChange,
         {1080, 2340}},
        {"type 3 with 3 bytes is a frame", {0, 0, 0, 3, 3, 0x05, 0xA0, 0x0A}, true, Kind::frame, {}},
        {"type 0 is a frame", {0, 0, 0, 1, 0, 0x65}, true, Kind::frame, {}},
        {"type 2 is a frame", {0, 0, 0, 1, 2, 0x65}, true, Kind::frame, {}},
        {"type 255 is a frame", {0, 0, 0, 1, 255, 0x65}, true, Kind::frame, {}},
    };
    for (const auto& c : cases) {
        const auto head = screenwire::parsePacketHead(c.packet.data());
        ASSERT_EQ(head.has_value(), c.followed) << c.name;
        if (!head) continue;
        // The 8,000,000 row holds no payload at all. Taking the smaller length keeps
        // classifyPacket from being told of bytes beyond the end of the vector.
        const auto action = screenwire::classifyPacket(
            head->type, c.packet.data() + 5, std::min<std::size_t>(head->length, c.packet.size() - 5));
        EXPECT_EQ(action.kind, c.kind) << c.name;
        if (c.kind == Kind::sizeChange) {
            EXPECT_EQ(action.size, c.size) << c.name;
        }
    }
}

TEST(ScreenWire, AuthLine) {
    EXPECT_EQ(screenwire::authLine(""), "AUTH \n");
    EXPECT_EQ(screenwire::authLine("ab12"), "AUTH ab12\n");
}

TEST(ScreenInput, LinesAreCompactJsonObjects) {
    const auto line = screeninput::line(screeninput::tap(0.5, 0.5));
    ASSERT_TRUE(line);
    ASSERT_EQ(line->back(), '\n');
    // The line break separates one event from the next, so the first one found must also be the
    // last character.
    EXPECT_EQ(line->find('\n'), line->size() - 1);
    EXPECT_EQ(line->find(' '), std::string::npos);
    const auto parsed = nlohmann::json::parse(*line);
    EXPECT_EQ(parsed, (nlohmann::json{{"type", "tap"}, {"x", 0.5}, {"y", 0.5}}));

    const auto drag = nlohmann::json::parse(*screeninput::line(screeninput::drag(0.1, 0.2, 0.3, 0.4, 95)));
    // 95 has to be written as a whole number, not as 95.0.
    EXPECT_TRUE(drag["duration"].is_number_integer());
    // A line break inside typed text is escaped, never a second line.
    const auto typed = screeninput::line(screeninput::text("a\nb"));
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->find('\n'), typed->size() - 1);
    // These two bytes are not valid UTF-8 and cannot be put into JSON; the result is an empty
    // optional, not an exception.
    EXPECT_FALSE(screeninput::line(screeninput::text("\xff\xfe")));
}

}  // namespace
}  // namespace daverost
