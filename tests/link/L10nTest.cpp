/*
 * Checks how the interface language follows from a stored setting and the process's locale
 * variables, and how that choice picks between two texts. The variables belong to the whole
 * process, so a test sets or clears those its result depends on instead of relying on what ran
 * before. The settings tests use a temporary home.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "link/L10n.h"
#include "platform/Defaults.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

// A null variable is unset and "" is set but empty; the table covers both, as they reach the code
// differently.
struct LanguageCase {
    const char* language;    // LANGUAGE
    const char* lcAll;       // LC_ALL
    const char* lcMessages;  // LC_MESSAGES
    const char* lang;        // LANG
    const char* stored;      // daverost_app_language, nullptr when absent
    AppLanguage expected;
};

// setenv needs a real string, so null has to go through unsetenv.
void setOrUnset(const char* name, const char* value) {
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

TEST(L10nChoice, TableOfEnvironmentsAndStoredValues) {
    using enum AppLanguage;
    // The first usable entry decides, in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. Thus
    // de_DE:pl gives English, as the later pl isn't looked at. Empty values, C and POSIX are
    // passed over: LC_ALL=C with LC_MESSAGES=en_US.UTF-8 gives English. With nothing usable the
    // result is Polish. A stored value wins only when it is exactly "pl" or "en"; "EN" leaves the
    // choice to LANG.
    const LanguageCase cases[] = {
        {"pl_PL:en_US", nullptr, nullptr, nullptr, nullptr, pl},
        {"de_DE:pl", nullptr, nullptr, "pl_PL.UTF-8", nullptr, en},
        {nullptr, nullptr, nullptr, "PL", nullptr, pl},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", nullptr, en},
        {nullptr, nullptr, nullptr, "ja_JP.eucJP", nullptr, en},
        {nullptr, nullptr, nullptr, nullptr, nullptr, pl},
        {nullptr, nullptr, nullptr, "C", nullptr, pl},
        {nullptr, nullptr, nullptr, "POSIX", nullptr, pl},
        {"", "en_GB.UTF-8", "pl_PL.UTF-8", "pl_PL.UTF-8", nullptr, en},
        {nullptr, "C", "en_US.UTF-8", "pl_PL.UTF-8", nullptr, en},
        {nullptr, "", "", "pl_PL.UTF-8@euro", nullptr, pl},
        {"C:POSIX", nullptr, nullptr, "en_US", nullptr, en},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "pl", pl},
        {nullptr, nullptr, nullptr, "pl_PL.UTF-8", "en", en},
        {nullptr, nullptr, nullptr, "pl_PL.UTF-8", "EN", pl},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "PL", en},
        {nullptr, nullptr, nullptr, "pl_PL.UTF-8", "", pl},
    };
    for (const auto& c : cases) {
        // Made inside the loop, before anything is stored, so a row doesn't depend on the value an
        // earlier one wrote.
        testing::TemporaryHome home;
        setOrUnset("LANGUAGE", c.language);
        setOrUnset("LC_ALL", c.lcAll);
        setOrUnset("LC_MESSAGES", c.lcMessages);
        setOrUnset("LANG", c.lang);
        if (c.stored) platform::Defaults::standard().setString(L10n::defaultsKey, c.stored);
        EXPECT_EQ(L10n::current(), c.expected)
            << "LANGUAGE=" << (c.language ? c.language : "-") << " LC_ALL=" << (c.lcAll ? c.lcAll : "-")
            << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "-") << " LANG=" << (c.lang ? c.lang : "-")
            << " stored=" << (c.stored ? c.stored : "-");
    }
}

TEST(L10nChoice, StoredValueOfAnotherTypeFallsBackToTheSystem) {
    testing::TemporaryHome home;
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
    platform::Defaults::standard().setInteger(L10n::defaultsKey, 1);
    // Polish would come out if no locale were usable, so English shows that LANG was really
    // consulted.
    EXPECT_EQ(L10n::current(), AppLanguage::en);
}

TEST(L10nChoice, PreferredLanguagesAreTags) {
    ::setenv("LANGUAGE", "pl_PL.UTF-8:C:en", 1);
    // The encoding is cut off, the underscore becomes a hyphen, C is left out and the order is
    // kept.
    EXPECT_EQ(appLanguage::preferredLanguages(), (std::vector<std::string>{"pl-PL", "en"}));
}

TEST(L10nChoice, WritingStoresTheRawValueAndTPicksTheText) {
    testing::TemporaryHome home;
    L10n::setCurrent(AppLanguage::en);
    EXPECT_EQ(platform::Defaults::standard().string(L10n::defaultsKey), "en");
    EXPECT_EQ(L10n::t("Zapisz", "Save"), "Save");
    // The same process switches back, so the next call to t must follow the new choice; its
    // arguments are Polish first, English second.
    L10n::setCurrent(AppLanguage::pl);
    EXPECT_EQ(platform::Defaults::standard().string(L10n::defaultsKey), "pl");
    EXPECT_EQ(L10n::t("Zapisz", "Save"), "Zapisz");
}

TEST(L10nChoice, RawValues) {
    // The order of the cases is part of the check, and raw values match by exact spelling, with no
    // folding of case or region.
    EXPECT_EQ(appLanguage::allCases, (std::array<AppLanguage, 2>{AppLanguage::pl, AppLanguage::en}));
    EXPECT_EQ(appLanguage::fromRawValue("en"), AppLanguage::en);
    EXPECT_FALSE(appLanguage::fromRawValue("En"));
    EXPECT_FALSE(appLanguage::fromRawValue("pl-PL"));
}

}  // namespace
}  // namespace daverost
