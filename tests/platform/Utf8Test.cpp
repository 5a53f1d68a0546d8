/*
 * Checks UTF-8 both ways: strict decoding, which refuses a whole text for one bad byte, lossy
 * decoding, which puts U+FFFD in its place, encoding of single code points, cutting at a byte
 * limit, and the search for control characters. The validity check and the strict decoder run over
 * the same table, so they must agree on what is well-formed.
 */
#include <gtest/gtest.h>

#include "platform/Utf8.h"

namespace daverost::platform {
namespace {

// An empty string of points is a valid result, that of the empty text, and differs from no points
// at all.
struct Utf8Case {
    std::string bytes;
    std::optional<std::u32string> points;  // nothing: not well-formed
};

TEST(Utf8, WellFormedOnlyDecodes) {
    // U+FFFD written in the input is well-formed and decodes to itself, so finding it in a result
    // does not prove that the input was bad.
    const std::vector<Utf8Case> cases{
        {"", U""},
        {"abc", U"abc"},
        {"\xC5\xBB\xC3\xB3\xC5\x82w", U"Żółw"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"\xEF\xBF\xBD", U"\uFFFD"},
        {"\xff", std::nullopt},              // never a UTF-8 byte
        {"\x80", std::nullopt},              // continuation without a lead
        {"\xC0\x80", std::nullopt},          // overlong NUL
        {"\xC1\xBF", std::nullopt},          // overlong ASCII
        {"\xE0\x80\x80", std::nullopt},      // overlong three-byte form
        {"\xF0\x80\x80\x80", std::nullopt},  // overlong four-byte form
        {"\xED\xA0\x80", std::nullopt},      // surrogate
        {"\xF4\x90\x80\x80", std::nullopt},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", std::nullopt},
        {"a\xC5", std::nullopt},  // cut at the end
        {"\xE2\x82", std::nullopt},
        {"\xE2\x82x", std::nullopt},  // continuation missing in the middle
        // ASCII runs are checked a word at a time: characters on and past a word's edge.
        {"abcdefg\xC5\xBB"
         "abcdefgh\xE2\x82\xAC",
         U"abcdefg\u017Babcdefgh\u20AC"},
        {"abcdefgh\x80", std::nullopt},
        {"abcdefghijklmnop\xC5", std::nullopt},
        {"abcdefghijklmno\xFFpqrstuvwxyz", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.points.has_value()) << testing::PrintToString(c.bytes);
        EXPECT_EQ(codePoints(c.bytes), c.points) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, LossyDecodingReplacesEachBadByte) {
    // The literals are split because b is a hex digit and would be read as part of the escape
    // before it.
    EXPECT_EQ(decodeUtf8Lossy("a\xff"
                              "b"),
              "a\xEF\xBF\xBD"
              "b");
    // One replacement for each byte of the cut sequence, not one for the sequence as a whole.
    EXPECT_EQ(decodeUtf8Lossy("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decodeUtf8Lossy("\xC5\xBB"), "\xC5\xBB");

    const std::string text = "x\xED\xA0\x80\xC5\xBB";
    std::size_t i = 0;
    std::u32string read;
    while (i < text.size()) read.push_back(nextCodePoint(text, i));
    EXPECT_EQ(read, (std::u32string{U'x', 0xFFFD, 0xFFFD, 0xFFFD, U'Ż'}));
}

TEST(Utf8, EncodesEveryLengthAtItsEdges) {
    // The values on both sides of each change in length: one byte up to 7F, two up to 7FF, three
    // up to FFFF, four up to 10FFFF.
    for (const char32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string out;
        appendCodePoint(out, c);
        EXPECT_EQ(codePoints(out), std::u32string(1, c)) << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Utf8, PrefixNeverSplitsACharacter) {
    const std::string turtle = "\xC5\xBB\xC3\xB3\xC5\x82w";  // "Żółw": 2 + 2 + 2 + 1 bytes
    // Limits count bytes, not characters. A limit of 3 falls inside the second letter, so only the
    // first, 2 bytes long, is kept.
    const std::vector<std::pair<std::size_t, std::string>> cases{
        {0, ""},     {1, ""},       {2, "\xC5\xBB"}, {3, "\xC5\xBB"}, {6, "\xC5\xBB\xC3\xB3\xC5\x82"},
        {7, turtle}, {100, turtle},
    };
    for (const auto& [limit, expected] : cases) EXPECT_EQ(utf8Prefix(turtle, limit), expected) << limit;
    // The emoji needs bytes 3 to 6, so a limit of 5 drops it whole.
    EXPECT_EQ(utf8Prefix("ab\xF0\x9F\x98\x80", 5), "ab");
}

TEST(Utf8, ControlCharactersOfEachSet) {
    struct Case {
        char32_t c;
        bool c0AndDelete;
        bool withC1AndLineSeparators;
    };
    // Each character of the first set is in the second too, which adds C1 controls, U+2028 and
    // U+2029. The space and U+00A0 lie just past the ends of the control ranges, and the
    // zero-width U+200B belongs to neither set.
    const std::vector<Case> cases{
        {0x00, true, true},    {U'\n', true, true},    {0x1B, true, true},   {0x1F, true, true},
        {0x7F, true, true},    {0x85, false, true},    {0x9F, false, true},  {0x2028, false, true},
        {0x2029, false, true}, {U' ', false, false},   {U'~', false, false}, {0xA0, false, false},
        {U'Ż', false, false},  {0x200B, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isControlCharacter(c.c, ControlCharacters::c0AndDelete), c.c0AndDelete)
            << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(isControlCharacter(c.c, ControlCharacters::withC1AndLineSeparators),
                  c.withC1AndLineSeparators)
            << std::hex << static_cast<unsigned>(c.c);
    }
    // C2 85 is U+0085, a C1 control, so the two sets give different answers for the same text.
    EXPECT_TRUE(
        hasControlCharacters("a\xC2\x85"
                             "b",
                             ControlCharacters::withC1AndLineSeparators));
    EXPECT_FALSE(
        hasControlCharacters("a\xC2\x85"
                             "b",
                             ControlCharacters::c0AndDelete));
    EXPECT_TRUE(hasControlCharacters("last\t", ControlCharacters::c0AndDelete));
    // The ł is C5 82, and 82 taken alone lies in the C1 range: a search over bytes instead of
    // characters would wrongly find a control here.
    EXPECT_FALSE(
        hasControlCharacters("\xC5\xBB\xC3\xB3\xC5\x82w", ControlCharacters::withC1AndLineSeparators));
}

}  // namespace
}  // namespace daverost::platform
