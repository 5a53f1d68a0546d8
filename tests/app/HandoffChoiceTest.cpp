// Which phone app the hand-off offers and which the take-over opens, over what the phone shows.
#include "app/HandoffChoice.h"

#include <gtest/gtest.h>

namespace daverost {
namespace {

VirtualAppTask app(const std::string& package, const std::string& name) {
    return packageRecord(package, name);
}

// The foreground package decides when there is one, and the two choices then differ only in where
// they look it up. The offer tries the launcher list and otherwise makes a title from the package,
// so "org.other" gives "Other". The take-over also tries the desktop tasks and finds "Inne".
TEST(HandoffChoice, OfferedAndTakenOverApps) {
    const std::vector<VirtualAppTask> launcher = {app("com.example.Maps", "Mapy"),
                                                  app("org.notes", "Notatki")};
    // Both packages are also in the launcher list but under other display names, so the name in a
    // result tells which list it came from: "Mapy" rather than "m" means the launcher entry was
    // taken.
    const std::vector<VirtualAppTask> recent = {app("org.notes", "notes task"), app("com.example.maps", "m")};
    struct Case {
        const char* name;
        PhoneAppsSnapshot snapshot;
        std::optional<std::string> offered, takenOver;  // display names
    };
    const std::vector<Case> cases = {
        {"foreground found by package, any case", {"com.example.maps", recent, launcher}, "Mapy", "Mapy"},
        {"foreground in no list", {"com.shop.superapp", recent, launcher}, "Superapp", "Superapp"},
        {"foreground only on the desktop", {"org.other", {app("org.other", "Inne")}, {}}, "Other", "Inne"},
        {"no foreground: the first desktop app", {std::nullopt, recent, launcher}, "notes task", "Notatki"},
        {"no foreground, first desktop app unknown to the launcher",
         {std::nullopt, {app("x.y.zed", "Zed task")}, launcher},
         "Zed task",
         "Zed task"},
        {"nothing at all", {std::nullopt, {}, launcher}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto offered = offeredHandoffApp(c.snapshot);
        const auto taken = takeoverApp(c.snapshot);
        // The optional is kept in the comparison, so that no app at all and an app with an empty
        // name stay different results.
        EXPECT_EQ(offered ? std::optional(offered->displayName) : std::nullopt, c.offered) << c.name;
        EXPECT_EQ(taken ? std::optional(taken->displayName) : std::nullopt, c.takenOver) << c.name;
    }
}

TEST(HandoffChoice, LastSegmentTitles) {
    // The text after the last dot gets a capital first letter and small ones after it, so "MUSIC"
    // becomes "Music". A package ending in a dot has an empty last segment and gives an empty
    // title.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"com.example.notes", "Notes"}, {"com.example.MUSIC", "Music"}, {"plain", "Plain"}, {"a.b.", ""}};
    for (const auto& [package, title] : cases) EXPECT_EQ(lastSegmentTitle(package), title) << package;
}

TEST(HandoffChoice, AppByNameEqualFirstThenContaining) {
    // The longer name stands first on purpose: "Kalendarz" is contained in it, so a search that
    // stopped at the first containing entry would answer "a.cal" instead of "b.cal".
    const std::vector<VirtualAppTask> launcher = {app("a.cal", "Kalendarz Google"), app("b.cal", "kalendarz"),
                                                  app("c.zab", "Żabka"), app("d.mail", "Poczta")};
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Kalendarz", "b.cal"},  // equal beats an earlier app that only contains it
        {"KALENDARZ GOOGLE", "a.cal"},
        {"dar", "a.cal"},    // contained only: the first that contains it
        {"żABKA", "c.zab"},  // letters beyond ASCII
        {"Mapy", std::nullopt},
    };
    for (const auto& [name, package] : cases) {
        const auto found = matchAppByName(launcher, name);
        EXPECT_EQ(found ? std::optional(found->packageName) : std::nullopt, package) << name;
    }
}

}  // namespace
}  // namespace daverost
