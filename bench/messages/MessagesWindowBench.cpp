// A keystroke into the messages window's own search fields, timed as the user meets it: the key
// sent to the field, the events processed until none is left (the model's change signal, the
// view's refresh, its list laid out again) and the view painted. Each tab of the real window over
// 20,000 contacts (a quarter with photos) and 100,000 messages in 5,000 conversations: the
// conversations' and the contacts' search, and the dialer's number with its matching contact.
// Goal: every keystroke < 16 ms. Runs on the offscreen platform unless QT_QPA_PLATFORM names
// another (xvfb-run -a env QT_QPA_PLATFORM=xcb messages_window_bench for X).
//
// Prints per tab the median and the slowest keystroke of each of 5 runs of typing in one process,
// as min / median / max over the runs, beside the load average; a keystroke after which its view
// was not painted is counted and named. The slowest keystroke's median hides the first run, which
// meets rows and cards not painted before, so the first run is also typed in 5 fresh processes
// (this program run again): per tab its first keystroke that changes what the view shows (the
// first that narrows the list, or shows the dialed number's contact), and each process's peak
// resident memory (the window with its lists and photos), as min / median / max over the processes.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "MessagesFixture.h"
#include "messages/PhoneSmsModel.h"
#include "messages/PhoneSmsWindowController.h"
#include "support/Figures.h"
#include "support/FreshRun.h"
#include "support/LoadAverage.h"
#include "support/PeakMemory.h"

namespace daverost {
namespace {

constexpr int runs = 5;
constexpr int freshProcesses = 5;
constexpr const char* freshProcessArgument = "--first-run";

// Counts the paints a widget receives.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Processes events until none is left to process.
void untilIdle() {
    auto* dispatcher = QCoreApplication::eventDispatcher();
    for (int turn = 0; turn < 1000; ++turn) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
    }
}

struct Tab {
    const char* name;
    PhoneSmsTab tab;
    const char* field;    // the line edit typed into
    const char* painted;  // the widget that shows the outcome
    std::vector<int> keys;
};

// The text typed, then erased key by key back to the whole list.
std::vector<int> typedAndErased(const std::string& text) {
    std::vector<int> keys;
    for (const char c : text) keys.push_back(c == ' ' ? Qt::Key_Space : Qt::Key_A + (c - 'a'));
    keys.insert(keys.end(), text.size(), Qt::Key_Backspace);
    return keys;
}

std::vector<int> digits(const char* text) {
    std::vector<int> keys;
    for (const char* c = text; *c; ++c) keys.push_back(Qt::Key_0 + (*c - '0'));
    keys.push_back(Qt::Key_Backspace);
    return keys;
}

struct Typed {
    bench::Figures figures;         // per tab: each run's median and slowest keystroke
    std::vector<double> firstKeys;  // per tab: the first run's first keystroke that changed the view
    std::string unpainted;          // the tabs whose keystrokes changed nothing on screen
    std::size_t conversations = 0;
};

// Opens the window over the lists and types `runCount` runs into each tab.
Typed type(int runCount) {
    Typed typed;
    auto& figures = typed.figures;
    auto& unpainted = typed.unpainted;
    PhoneSmsWindowController controller;
    auto& model = controller.model();
    model.contacts = bench::makeContacts(4);
    model.messages = bench::makeMessages();
    // Without a phone the window shows that it has none; the lists are the model's own.
    controller.show(std::shared_ptr<PhoneSmsAppLink>(), PhoneSmsTab::sms);
    QWidget* window = controller.window();
    untilIdle();
    // As after a refresh: no status line, the newest conversation open.
    model.statusMessage = std::nullopt;
    model.isStatusError = false;
    const auto newest = model.threadSnapshot()->threads.front();
    model.selectedThreadId = newest.id;
    model.recipientNumber = newest.address;
    untilIdle();

    const std::vector<Tab> tabs{
        {"conversations", PhoneSmsTab::sms, "threadSearch", "threadList", typedAndErased("anna now")},
        {"contacts", PhoneSmsTab::contacts, "contactSearch", "contactGrid", typedAndErased("anna now")},
        {"dialer", PhoneSmsTab::dialer, "dialerNumber", "dialerContactName", digits("600014100")},
    };
    for (const auto& tab : tabs) {
        model.selectedTab = tab.tab;
        untilIdle();
        auto* field = window->findChild<QLineEdit*>(QString::fromUtf8(tab.field));
        auto* shown = window->findChild<QWidget*>(QString::fromUtf8(tab.painted));
        if (!field || !shown) {
            std::fprintf(stderr, "%s: no %s or %s\n", tab.name, tab.field, tab.painted);
            typed.firstKeys.push_back(0);
            continue;
        }
        if (auto* list = qobject_cast<QListView*>(shown)) shown = list->viewport();
        PaintCounter counter(shown);
        int keysUnpainted = 0;
        for (int r = 0; r < runCount; ++r) {
            model.searchQuery = std::string();
            model.dialerNumber = std::string();
            untilIdle();
            std::vector<double> keys;
            std::optional<double> firstShown;
            for (const int key : tab.keys) {
                const int paintsBefore = counter.paints;
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(field, static_cast<Qt::Key>(key));
                untilIdle();
                const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                keys.push_back(ms);
                const bool painted = counter.paints != paintsBefore;
                keysUnpainted += !painted;
                if (painted && !firstShown) firstShown = ms;
            }
            // A key that leaves the list as it was (one letter or digit too few to narrow it)
            // costs nothing to show: the first one the user sees answered is what they wait for.
            if (r == 0) typed.firstKeys.push_back(firstShown.value_or(0));
            std::sort(keys.begin(), keys.end());
            figures.add(std::string(tab.name) + ": median keystroke, ms", keys[keys.size() / 2]);
            figures.add(std::string(tab.name) + ": slowest keystroke, ms (goal < 16)", keys.back());
        }
        if (keysUnpainted)
            unpainted += " " + std::string(tab.name) + " " + std::to_string(keysUnpainted) + " of " +
                         std::to_string(runCount * tab.keys.size()) + ";";
    }
    typed.conversations = model.threadSnapshot()->threads.size();
    return typed;
}

// In a fresh process: the first run, then one line of each tab's first keystroke in ms and the
// process's peak resident memory in KiB.
void printFirstRun() {
    const Typed typed = type(1);
    for (const double ms : typed.firstKeys) std::printf("%.3f ", ms);
    std::printf("%ld\n", bench::peakResidentKiB());
}

void run() {
    bench::Figures fresh;
    for (int process = 0; process < freshProcesses; ++process) {
        const auto values = bench::freshRunNumbers(QCoreApplication::applicationFilePath().toStdString(),
                                                   freshProcessArgument);
        if (values.size() != 4) {
            std::fprintf(stderr, "a fresh process failed\n");
            continue;
        }
        std::size_t index = 0;
        for (const char* tab : {"conversations", "contacts", "dialer"})
            fresh.add(std::string(tab) + ": first key changing the list, ms (goal < 16)", values[index++]);
        fresh.add("peak RSS, MiB: window, lists and photos (goal < 150)", values[index] / 1024.0);
    }

    const Typed typed = type(runs);
    std::printf("messages window on %s: %d contacts, %d messages in %zu conversations; load average %s\n",
                QGuiApplication::platformName().toUtf8().constData(), bench::contactCount,
                bench::messageCount, typed.conversations, bench::loadAverageText().c_str());
    if (!typed.unpainted.empty())
        std::printf("keystrokes that changed nothing on screen:%s\n", typed.unpainted.c_str());
    std::printf("%d runs of typing in one process:\n", runs);
    typed.figures.print();
    std::printf("the first run in each of %d fresh processes:\n", freshProcesses);
    fresh.print();
}

}  // namespace
}  // namespace daverost

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == daverost::freshProcessArgument)
        daverost::printFirstRun();
    else
        daverost::run();
    return 0;
}
