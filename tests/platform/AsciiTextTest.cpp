/*
 * Checks that case folding, comparison, prefix tests and trimming act on ASCII bytes and pass the
 * bytes of UTF-8 letters through unchanged. Both tests run literal inputs, partly held in tables,
 * through free functions, and share no state.
 */
#include <gtest/gtest.h>

#include "platform/AsciiText.h"

namespace daverost::platform {
namespace {

TEST(AsciiText, OnlyAsciiLettersHaveACase) {
    EXPECT_EQ(asciiLowercased("Content-LENGTH: 12"), "content-length: 12");
    // The bytes of Ż, ó and ł stay as they are, though Ż has a lower case, and W alone folds. The
    // characters @ [ ` { lie just outside A-Z and a-z, so a range check off by one would change
    // them.
    EXPECT_EQ(asciiLowercased("\xC5\xBB\xC3\xB3\xC5\x82W @[`{"), "\xC5\xBB\xC3\xB3\xC5\x82w @[`{");
    EXPECT_EQ(asciiLowercased(""), "");

    const std::vector<std::tuple<std::string, std::string, bool>> equal{
        {"Transfer-Encoding", "transfer-encoding", true},
        {"CHUNKED", "chunked", true},
        {"chunked", "chunke", false},
        {"", "", true},
        {"@", "`", false},  // one apart from "A"/"a", not letters
        {"[", "{", false},
        {"\xC3\x81", "\xC3\xA1", false},  // "Á" and "á": not ASCII
    };
    for (const auto& [a, b, expected] : equal)
        EXPECT_EQ(equalsIgnoringAsciiCase(a, b), expected) << a << " " << b;

    EXPECT_TRUE(startsWithIgnoringAsciiCase("Basic dXNlcg==", "basic "));
    EXPECT_TRUE(startsWithIgnoringAsciiCase("anything", ""));
    // A text shorter than the prefix is no match, and the comparison must not run past its end.
    EXPECT_FALSE(startsWithIgnoringAsciiCase("Bas", "basic"));
    EXPECT_FALSE(startsWithIgnoringAsciiCase("Bearer x", "basic"));
}

TEST(AsciiText, Trimming) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        // text, without spaces and tabs, without any ASCII white space
        {"  value\t", "value", "value"},
        {"\r\n 42 \n", "\r\n 42 \n", "42"},
        {"\v\fa b\f", "\v\fa b\f", "a b"},
        {" \t ", "", ""},
        {"", "", ""},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break space is not ASCII
    };
    for (const auto& [text, spacesAndTabs, whitespace] : cases) {
        // PrintToString escapes control characters, so a failing row stays readable.
        EXPECT_EQ(trimmedSpacesAndTabs(text), spacesAndTabs) << testing::PrintToString(text);
        EXPECT_EQ(trimmedAsciiWhitespace(text), whitespace) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace daverost::platform
