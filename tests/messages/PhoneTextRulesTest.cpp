/*
 * Checks phone contact text rules against tables of worked inputs: reducing a number to a
 * comparison key, changing case, cutting text by whole characters and hashing names. The last
 * tests look at the initials and avatar colours of whole contacts. The inputs lean on empty text,
 * combining marks, joined emoji and the most negative hash, where byte-wise or signed handling
 * would give other answers.
 */
#include "messages/PhoneTextRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messages/PhoneContactItem.h"

namespace daverost {
namespace {

struct KeyCase {
    const char* text;
    const char* key;
};

TEST(PhoneKey, KeyIsTheLastNineNumericCharactersOrTheTrimmedLowerCasedText) {
    for (const auto& c :
         {// National and international forms of one number agree.
          // The two long forms hold eleven and thirteen digits, so keeping the last nine drops 48
          // and 0048 alike. Spaces, plus signs, brackets and dashes are not numeric and don't
          // count.
          KeyCase{"+48 600 100 200", "600100200"}, KeyCase{"00 48 600 100 200", "600100200"},
          KeyCase{"600 100 200", "600100200"}, KeyCase{"(600)-100-200", "600100200"},
          KeyCase{"+48600100200", "600100200"},
          // Eight digits or fewer: the text itself, trimmed and lower-cased, spaces kept.
          KeyCase{"600 100 20", "600 100 20"}, KeyCase{"60010020", "60010020"}, KeyCase{" Orange ", "orange"},
          KeyCase{"\t\n ", ""}, KeyCase{"", ""}, KeyCase{"ŁÓDŹ INFO", "łódź info"},
          // Letters among digits are not collected; nine digits are enough.
          KeyCase{"a1b2c3d4e5f6g7h8i9", "123456789"},
          // Other scripts' digits and other numeric characters count, kept as they are.
          KeyCase{"٦٠٠١٠٠٢٠٠", "٦٠٠١٠٠٢٠٠"}, KeyCase{"+48 ６００ １００ ２００", "６００１００２００"},
          KeyCase{"12345678½", "12345678½"},
          // A digit with a combining mark is one character, collected whole.
          KeyCase{"1\u0301 2 3 4 5 6 7 8 9",
                  "1\u0301"
                  "23456789"}}) {
        EXPECT_EQ(normalizePhoneKey(c.text), c.key) << "'" << c.text << "'";
    }
}

TEST(PhoneTextRules, CaseMappingsAreFullUnicodeMappings) {
    EXPECT_EQ(lowercasedText("ORANGE Łukasz ŻÓŁW"), "orange łukasz żółw");
    // ß becomes SS in the full mapping, so the result can hold more letters than the input.
    EXPECT_EQ(uppercasedText("łukasz straße"), "ŁUKASZ STRASSE");
}

TEST(PhoneTextRules, CharacterEditsKeepUserPerceivedCharactersWhole) {
    struct Case {
        const char* text;
        const char* withoutLast;
        const char* firstTwo;
    };
    // The thumb with its skin tone is two code points, the family is five held by joiners, and CR
    // LF is a pair, yet each counts as one character. Asking for two of a shorter text returns all
    // of it.
    for (const auto& c :
         {Case{"123", "12", "12"}, Case{"", "", ""}, Case{"a", "", "a"}, Case{"12👍🏽", "12", "12"},
          Case{"👨‍👩‍👧x", "👨‍👩‍👧", "👨‍👩‍👧x"},
          Case{"e\u0301e\u0301", "e\u0301", "e\u0301e\u0301"}, Case{"\r\n1", "\r\n", "\r\n1"}}) {
        EXPECT_EQ(withoutLastCharacter(c.text), c.withoutLast) << c.text;
        EXPECT_EQ(leadingCharacters(c.text, 2), c.firstTwo) << c.text;
    }
}

TEST(PhoneTextRules, HashMagnitudeCoversTheMostNegativeHash) {
    // Negating INT64_MIN overflows a signed 64-bit integer; its magnitude, 2 to the power 63, fits
    // only the unsigned type.
    EXPECT_EQ(hashMagnitude(INT64_MIN), std::uint64_t{1} << 63);
    EXPECT_EQ(hashMagnitude(-5), 5u);
    EXPECT_EQ(hashMagnitude(7), 7u);
}

TEST(PhoneTextRules, TextHashSpreadsSimilarNamesOverThePalettes) {
    // Names that differ in order, one letter or length get different hashes.
    for (const auto& [a, b] : {std::pair{"ab", "ba"}, std::pair{"Anna", "Anne"}, std::pair{"Jan", "Jan "},
                               std::pair{"", " "}, std::pair{"Ewa", "ewa"}})
        EXPECT_NE(textHash(a), textHash(b)) << a << " / " << b;
    // Numbered names spread over the avatar palettes (five and seven colours) about evenly.
    for (const std::size_t colours : {5u, 7u}) {
        std::vector<int> used(colours);
        const int names = 700;
        for (int i = 0; i < names; ++i)
            ++used[hashMagnitude(textHash("Osoba " + std::to_string(i))) % colours];
        // Five colours give an even share of 140 and allow counts from 71 to 209; seven give 100
        // and allow 51 to 149, as both bounds are strict.
        for (std::size_t c = 0; c < colours; ++c) {
            EXPECT_GT(used[c], names / static_cast<int>(colours) / 2) << "colour " << c << " of " << colours;
            EXPECT_LT(used[c], names / static_cast<int>(colours) * 3 / 2)
                << "colour " << c << " of " << colours;
        }
    }
}

// Each of the first two words gives its first character, upper-cased. Runs of spaces make no empty
// words, and a name without words falls back to the number's first two characters, so +48 600
// shows +4.
TEST(ContactLooks, InitialsFromTheFirstTwoWordsElseTheNumber) {
    struct Case {
        const char* name;
        const char* number;
        const char* initials;
    };
    for (const auto& c :
         {Case{"anna maria nowak", "1", "AM"}, Case{"ewa", "1", "E"}, Case{"", "+48 600", "+4"},
          Case{"   ", "600 100 200", "60"}, Case{"łukasz", "1", "Ł"}, Case{"  jan   kowalski ", "1", "JK"},
          // Only U+0020 separates words.
          Case{"jan\tkowalski", "1", "J"}, Case{"", "7", "7"}, Case{"", "", ""}, Case{"ßa x", "1", "SSX"},
          Case{"👍🏽 ok", "1", "👍🏽O"}}) {
        PhoneContactItem contact{"", c.name, c.number, "", std::nullopt};
        EXPECT_EQ(contact.initials(), c.initials) << c.name << "|" << c.number;
    }
}

TEST(ContactLooks, ColourComesFromTheSevenColourPaletteAndStaysTheSame) {
    PhoneContactItem a{"", "Anna", "600100200", "", std::nullopt};
    PhoneContactItem b{"", "Anna", "600100200", "other", std::nullopt};
    EXPECT_EQ(a.avatarColor(), b.avatarColor()) << "the photo text plays no part";
    std::set<QRgb> seen;
    // Only the name varies, so the spread must come from it. Exactly seven distinct colours rules
    // out both an unreached palette entry and an extra one.
    for (int i = 0; i < 200; ++i)
        seen.insert(PhoneContactItem{"", "n" + std::to_string(i), "1", "", {}}.avatarColor().rgb());
    EXPECT_EQ(seen.size(), 7u) << "every palette colour is used and no other";
}

}  // namespace
}  // namespace daverost
