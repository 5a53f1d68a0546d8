// Escape's keystrokes told from the events a window gets under X11, as Qt hands them on: a held
// key repeats as a release and a press at one server time, flagged as repeats only when Qt had
// the press in hand as it read the release.
#include "platform/qt/EscapeKeystroke.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <sstream>
#include <string>

#include "support/TestApplication.h"

namespace daverost::platform {
namespace {

// Runs a script of Escape events through a keystroke begun as the window showed; how many
// keystrokes it completed. Each word is 'P' (press) or 'R' (release), lower case when Qt
// flagged it as a repeat, then the server time in ms (0: an event made with no server's clock).
int completions(const std::string& script, bool heldAtShow) {
    EscapeKeystroke keystroke;
    keystroke.restart(heldAtShow);
    std::istringstream words(script);
    int completed = 0;
    for (std::string word; words >> word;) {
        const bool press = word[0] == 'P' || word[0] == 'p';
        const bool repeat = word[0] == 'p' || word[0] == 'r';
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, 9,
                        0xff1b, 0, QString(), repeat);
        event.setTimestamp(std::stoull(word.substr(1)));
        completed += keystroke.take(&event) == EscapeKeystroke::Step::completed;
    }
    return completed;
}

TEST(EscapeKeystroke, CountsTheKeystrokesBegunWhileTheWindowShows) {
    testing::testApplication("platform_qt_tests");
    struct Case {
        const char* name;
        const char* script;
        bool heldAtShow;
        int keystrokes;
    } cases[] = {
        {"pressed and let go", "P10 R90", false, 1},
        {"twice", "P10 R90 P200 R260", false, 2},
        {"pressed, not yet let go", "P10", false, 0},
        {"let go, pressed before the window showed", "R90", false, 0},
        {"held from before, its repeats flagged", "r700 p700 r740 p740 R800", false, 0},
        {"held from before, its repeats not flagged", "R700 P700 R740 P740 R800", false, 0},
        {"held from before, then pressed again", "R700 P700 R800 P900 R950", false, 1},
        {"pressed in the window and held, its repeats not flagged", "P10 R670 P670 R710 P710 R800", false, 1},
        {"down as the window showed, pressed again before a release it saw", "P900 R950", true, 0},
        {"down as the window showed, then pressed again", "R800 P900 R950", true, 1},
        {"events made with no server's clock", "P0 R0 P0 R0", false, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(completions(c.script, c.heldAtShow), c.keystrokes) << c.name;
}

}  // namespace
}  // namespace daverost::platform
