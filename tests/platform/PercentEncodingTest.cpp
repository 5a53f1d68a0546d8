/*
 * Runs tables of input and expected result through percent-encoding, strict decoding, the value of
 * a single hex digit, and the check whether a text is already encoded. Encoding goes byte by byte
 * and keeps letters, digits and the marks the caller names, so Ż, which is C5 BB in UTF-8, becomes
 * %C5%BB.
 */
#include <gtest/gtest.h>

#include "platform/PercentEncoding.h"

namespace daverost::platform {
namespace {

TEST(PercentEncoding, KeepsLettersDigitsAndTheGivenMarks) {
    struct Case {
        std::string text;
        std::string_view marks;
        std::string encoded;
    };
    // The marks decide what stays: a slash is kept with pathMarks and becomes %2F with
    // unreservedMarks. The percent sign is always encoded, 100% to 100%25, or the result could not
    // be decoded back. The last text is given its length, since its NUL byte would otherwise end
    // it.
    const std::vector<Case> cases{
        {"", pathMarks, ""},
        {"Pixel 7", pathMarks, "Pixel%207"},
        {"a/b:c@d!$&'()*+,;=-._~", pathMarks, "a/b:c@d!$&'()*+,;=-._~"},
        {"what?#100%", pathMarks, "what%3F%23100%25"},
        {"\xC5\xBB\xC3\xB3\xC5\x82w", pathMarks, "%C5%BB%C3%B3%C5%82w"},
        {"a/b+c=d&e#f g", unreservedMarks, "a%2Fb%2Bc%3Dd%26e%23f%20g"},
        {"AZaz09-._~", unreservedMarks, "AZaz09-._~"},
        {std::string("\0\x7f\xff", 3), unreservedMarks, "%00%7F%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(percentEncode(c.text, c.marks), c.encoded) << c.text;
}

TEST(PercentEncoding, DecodesEachWholeEscapeToItsByte) {
    // One broken escape refuses the whole text. Decoding is a single pass, so %25F gives %F and is
    // not looked at again, and a plus stays a plus.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"", ""},
        {"a%20b", "a b"},
        {"%C5%BC%c3%b3", "\xC5\xBC\xC3\xB3"},
        {"%00%FF%25F", std::string("\0\xFF%F", 4)},
        {"it's+(a)", "it's+(a)"},
        {"%", std::nullopt},
        {"a%2", std::nullopt},
        {"%zz", std::nullopt},
        {"%%41", std::nullopt},
    };
    for (const auto& [text, decoded] : cases) EXPECT_EQ(percentDecoded(text), decoded) << text;
}

TEST(PercentEncoding, HexDigits) {
    // The refused characters include the direct neighbours of the three ranges, such as / and :
    // around the digits, so a bound that is off by one shows.
    const std::vector<std::pair<char, int>> cases{{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},
                                                  {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1},
                                                  {'@', -1}, {'`', -1}, {'%', -1}, {'\0', -1}};
    for (const auto& [c, value] : cases) EXPECT_EQ(hexDigitValue(c), value) << c;
}

TEST(PercentEncoding, EncodedTextHasOnlyAllowedCharactersAndWholeEscapes) {
    const std::vector<std::tuple<std::string, std::string_view, bool>> cases{
        {"", uriMarks, true},
        {"https://host/a%20b?q=1#top", uriMarks, true},
        {"http://[::1]:80/", uriMarks, true},
        {"http://[::1]:80/", pathMarks, false},
        {"a%2", uriMarks, false},
        {"a%", uriMarks, false},
        {"a%zz", uriMarks, false},
        {"a%4g", uriMarks, false},
        {"%41%42", pathMarks, true},
        {"a b", uriMarks, false},
        {"a\"b", uriMarks, false},
        {"\xC5\xBB", uriMarks, false},
        {"a?b", pathMarks, false},
    };
    for (const auto& [text, marks, expected] : cases)
        EXPECT_EQ(isPercentEncodedText(text, marks), expected) << text;
}

}  // namespace
}  // namespace daverost::platform
