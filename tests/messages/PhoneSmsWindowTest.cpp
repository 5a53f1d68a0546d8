// The messages window offscreen: tabs, banner, status line, composer, autoscroll, send guard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>

#include "FakeMessagesPhone.h"
#include "MessagesTestApp.h"
#include "link/CryptoManager.h"
#include "messages/ComposerEdit.h"
#include "messages/ContactAvatarView.h"
#include "messages/MessagesWidgets.h"
#include "messages/PhoneSmsModel.h"
#include "messages/PhoneSmsView.h"
#include "messages/PhoneSmsWindowController.h"
#include "messages/ShortTime.h"
#include "messages/SmsListModels.h"
#include "messages/SystemColors.h"
#include "support/ButtonFace.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using nlohmann::json;

// Shared by the fake phone and the application's crypto manager, without which the tunnel could
// not be read at the other end.
const Bytes phoneKey(32, 0x4D);
const std::string phoneToken = "window-token";

// Finds a widget by object name and type. A missing one is reported by name with EXPECT, because
// ASSERT can be used only in functions returning void. The result may therefore be null.
template <typename T>
T* child(QWidget* window, const char* name) {
    auto* found = window->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Drives the real window through its controller, against a fake phone. Tests act on widgets or on
// the model, let the event loop run so the view catches up, then read the widgets.
class PhoneSmsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::messagesTestApp();
        CryptoManager::shared().setManualPSK(phoneKey);
    }

    // Showing the window starts a refresh, so this waits for it to finish. Tests begin with the
    // phone's data loaded and the newest conversation selected, if there is one.
    void open(const json& data, const json& script = json::object(), PhoneSmsTab tab = PhoneSmsTab::sms) {
        phone_ =
            std::make_unique<testing::FakeMessagesPhone>(phoneKey, phoneToken, data, script, home_.path());
        link_ = testing::FakeAppLink::forPhone(phone_->port(), phoneToken);
        controller_.show(link_, tab);
        window_ = controller_.window();
        ASSERT_TRUE(window_);
        settle();
    }

    // Waits until the refresh the window started has ended and the view caught up.
    void settle() {
        ASSERT_TRUE(testing::processEventsUntil([&] { return !controller_.model().isLoading; }));
        // The model announces changes on a later turn of the loop, so the flag can fall before the
        // widgets show the result.
        QCoreApplication::processEvents();
    }

    testing::TemporaryHome home_;
    std::unique_ptr<testing::FakeMessagesPhone> phone_;
    std::shared_ptr<testing::FakeAppLink> link_;
    // Declared after the link and the phone, so the controller and its window are gone before
    // either of them.
    PhoneSmsWindowController controller_;
    // Borrowed from the controller, which hands out the same window for each show.
    QWidget* window_ = nullptr;
};

// Puts all messages in one conversation, a second apart and in rising order, so the last one is
// the newest. Even positions are outgoing: of three messages, 0 and 2.
json someMessages(int count) {
    json messages = json::array();
    for (int i = 0; i < count; ++i)
        messages.push_back({{"address", "+48 600 100 200"},
                            {"body", "wiadomość " + std::to_string(i)},
                            {"date", 1700000000000.0 + i * 1000},
                            {"isOutgoing", i % 2 == 0}});
    return messages;
}

// Goes through three shows of one window: first opening, a change of tab, and reopening after a
// close.
TEST_F(PhoneSmsWindowTest, ShowBuildsOneWindowAndSwitchesItsTab) {
    open({{"contacts", {{{"name", "Anna"}, {"number", "600100200"}}}}, {"messages", someMessages(3)}});
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Daverost — Telefon, Kontakty i SMS"));
    EXPECT_EQ(window_->size(), QSize(740, 620));
    auto* panes = window_->findChild<QStackedWidget*>();
    ASSERT_TRUE(panes);
    // Three messages from one number make a single row.
    EXPECT_EQ(child<QListView>(window_, "threadList")->model()->rowCount(), 1);
    EXPECT_EQ(controller_.model().recipientNumber.get(), "+48 600 100 200")
        << "the newest thread was preselected";

    controller_.show(link_, PhoneSmsTab::contacts);
    settle();
    EXPECT_EQ(controller_.window(), window_) << "no second window";
    EXPECT_TRUE(child<QPushButton>(window_, "tab-Kontakty")->isChecked());
    EXPECT_EQ(child<QLabel>(window_, "contactCount")->text(), QStringLiteral("1 kontaktów"));

    // A click has to reach the model, not just swap the visible pane.
    QTest::mouseClick(child<QPushButton>(window_, "tab-Telefon"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller_.model().selectedTab.get(), PhoneSmsTab::dialer);
    QTest::mouseClick(child<QPushButton>(window_, "dialerKey6"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(window_, "dialerKey0"), Qt::LeftButton);
    EXPECT_EQ(controller_.model().dialerNumber.get(), "60") << "0 appends 0, never +";

    // Closing only hides the window, so the pointer stays valid. The draft set while it is closed
    // must be in the composer on the next show.
    window_->close();
    controller_.model().smsText = std::string("w połowie");
    controller_.show(link_, PhoneSmsTab::sms);
    settle();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(child<ComposerEdit>(window_, "composer")->toPlainText(), QStringLiteral("w połowie"));
    EXPECT_EQ(phone_->requests(6).size(), 6u) << "three shows, three refreshes of two requests";
}

TEST_F(PhoneSmsWindowTest, BannerAndStatusLineFollowTheModel) {
    // The phone reports the missing permission itself, so the banner is up after the first refresh
    // with no help from the test.
    open({{"contactsPermissionMissing", true}});
    auto& model = controller_.model();
    auto* banner = child<QWidget>(window_, "permissionBanner");
    auto* status = child<QWidget>(window_, "statusLine");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_FALSE(status->isVisible());
    model.contactsPermissionMissing = false;
    // An empty text is still a set value, unlike nullopt, and the line's visibility depends on
    // that difference.
    model.statusMessage = std::string();
    QCoreApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(status->isVisible()) << "an empty status text still shows the line";
    // Raised by hand, with no request behind it, so the indicator can be seen without racing a
    // reply.
    model.isLoading = true;
    QCoreApplication::processEvents();
    EXPECT_TRUE(child<QProgressBar>(window_, "loadingIndicator")->isVisible());
}

// Empty text must take the height of one line, so the box does not jump at the first letter. From
// there it grows with each line up to the fourth.
TEST_F(PhoneSmsWindowTest, TheComposerGrowsFromOneToFourLines) {
    open(json::object());
    auto* composer = child<ComposerEdit>(window_, "composer");
    std::vector<int> heights;
    for (const char* text : {"", "a", "a\nb", "a\nb\nc", "a\nb\nc\nd", "a\nb\nc\nd\ne\nf"}) {
        composer->setPlainText(QString::fromUtf8(text));
        // The height is read after the loop has run, so that any pending layout is done.
        QCoreApplication::processEvents();
        heights.push_back(composer->height());
    }
    EXPECT_EQ(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    EXPECT_LT(heights[2], heights[3]);
    EXPECT_LT(heights[3], heights[4]);
    EXPECT_EQ(heights[4], heights[5]) << "four lines at most; longer text scrolls";
    EXPECT_EQ(composer->visibleLines(), 4);
}

TEST_F(PhoneSmsWindowTest, ANewMessageScrollsTheOpenConversationToItsEnd) {
    open({{"messages", someMessages(60)}});
    auto* list = child<QListView>(window_, "messageList");
    ASSERT_EQ(list->model()->rowCount(), 60);
    // Moves to the top first, otherwise a list already at its end would pass without scrolling.
    list->verticalScrollBar()->setValue(0);
    // The date lies after the 60 existing messages, and "600100200" shares its key with "+48 600
    // 100 200", so the message becomes the last row of the open conversation.
    controller_.model().messages.modify([](auto& messages) {
        messages.push_back({"new", "600100200", "nowa", SmsDate(SmsDate::duration(1800000000000.0)), false});
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(list->model()->rowCount(), 61);
    // Makes sure there is something to scroll. With a maximum of 0 the next check would hold for a
    // list that never moved.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
}

TEST_F(PhoneSmsWindowTest, ReturnAndTheSendButtonSendOnceWhileARequestRuns) {
    // Keeps the request open for 0.8 seconds, long enough for the second Return and the click to
    // fall into it.
    const json slowSend = {
        {"method", "POST"}, {"path", "/mirel-api/send-sms"}, {"delay", 0.8}, {"body_json", {{"ok", true}}}};
    open({{"messages", someMessages(1)}}, {{"routes", json::array({slowSend})}});
    auto* composer = child<ComposerEdit>(window_, "composer");
    auto* send = child<QToolButton>(window_, "sendButton");
    EXPECT_FALSE(send->isEnabled()) << "no text yet";
    composer->setFocus();
    QTest::keyClicks(composer, "Hej");
    QCoreApplication::processEvents();
    EXPECT_TRUE(send->isEnabled());
    QTest::keyClick(composer, Qt::Key_Return);
    // The text is still in the composer, as it is cleared only on success, so the running send and
    // not an empty draft has to stop this press.
    QTest::keyClick(composer, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(send->isEnabled()) << "disabled while sending";
    // A disabled button ignores click(), so this must not start another send.
    send->click();
    // The emptied draft marks the success of the send. The four requests awaited next are two from
    // opening the window, the send itself and the fetch that follows it.
    ASSERT_TRUE(testing::processEventsUntil([&] { return controller_.model().smsText->empty(); }));
    ASSERT_TRUE(testing::processEventsUntil([&] { return phone_->requests(4).size() >= 4; }));
    int sends = 0;
    // Counts sends over the whole record, each comparison adding 0 or 1, so a repeat anywhere in
    // the sequence would show.
    for (const auto& request : phone_->requests(4, std::chrono::milliseconds(500)))
        sends += request["path"] == "/mirel-api/send-sms";
    EXPECT_EQ(sends, 1);
}

TEST_F(PhoneSmsWindowTest, TheContentStretchesWithTheWindow) {
    open({{"contacts", {{{"name", "Anna"}, {"number", "600100200"}}}}, {"messages", someMessages(40)}});
    window_->resize(1400, 900);
    // Lets the layouts settle at the new size before any geometry is read.
    QCoreApplication::processEvents();
    auto* view = window_->findChild<PhoneSmsView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->geometry(), window_->rect()) << "no fixed box in the middle";
    auto* threads = child<QListView>(window_, "threadList");
    auto* messages = child<QListView>(window_, "messageList");
    // Leaves 200 pixels for what lies above and below the list, and the next check leaves 300
    // beside the conversation. At 1400 by 900 that asks for more than 700 and 1100 pixels.
    EXPECT_GT(threads->height(), 900 - 200) << "the list grows";
    EXPECT_GT(messages->width(), 1400 - 300) << "the conversation takes the width";
    EXPECT_LT(child<QWidget>(window_, "tabSwitcher")->x(), 20) << "no room kept for other window buttons";
    EXPECT_LE(messages->verticalScrollBar()->sizeHint().width(), 8) << "thin bars, no arrows";
}

TEST_F(PhoneSmsWindowTest, LabelsBubblesAndRowsFitTheirText) {
    open(json::object());
    // Each tab is as wide as its checked label, set in the heavier weight, asks.
    for (const char* name : {"tab-SMS", "tab-Kontakty", "tab-Telefon"}) {
        auto* tab = child<QPushButton>(window_, name);
        // A separate button serves as the measure: same text and icon, set in weight 600. If a tab
        // were sized for its lighter unchecked label, the text would be cut off once selected.
        QPushButton checked(tab->text());
        checked.setIcon(tab->icon());
        checked.setIconSize(tab->iconSize());
        checked.setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 6px 14px; font-size: 12px;"
                           " font-weight: 600; }"));
        // Applies the style sheet now. Before that, the size hint would be based on the default
        // font and padding.
        checked.ensurePolished();
        EXPECT_GE(tab->width(), checked.sizeHint().width()) << name;
    }
    // A bubble never leaves its row: a word longer than a line (a link) breaks inside.
    MessageBubbleDelegate bubbles([] { return QDateTime::currentDateTime(); }, nullptr);
    // Just the width matters as a limit; the bubble finds its own height.
    const QRectF row(0, 0, 390, 0);
    const double line = QFontMetricsF(pixelFont(13)).height();
    for (const bool outgoing : {true, false}) {
        // The 160 equal letters offer no place to wrap between words, so the bubble stays inside
        // the row only if a word may break in the middle.
        const SmsMessageItem link{
            "1", "BANK", "https://bank.example.com/l/" + std::string(160, 'x'), {}, outgoing};
        const QRectF bubble = bubbles.bubbleRect(row, link);
        EXPECT_GE(bubble.left(), row.left()) << outgoing;
        EXPECT_LE(bubble.right(), row.right()) << outgoing;
        // 16 pixels are allowed for the space around the text. What exceeds two lines beyond that
        // shows a third line was needed.
        EXPECT_GT(bubble.height(), 2 * line + 16) << "the link runs on over lines";
        const QRectF shortBubble = bubbles.bubbleRect(row, {"2", "BANK", "Hej", {}, outgoing});
        EXPECT_LT(shortBubble.width(), 80) << "a short text keeps a small bubble";
        EXPECT_LT(shortBubble.height(), line + 16 + 2) << "one line";
    }
    // A conversation row holds the name and two whole lines of the newest message.
    auto* threads = child<QListView>(window_, "threadList");
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 255, 0);
    // Asks with an invalid index, because no conversation is loaded. The row height therefore
    // cannot depend on the content.
    const int rowHeight = threads->itemDelegate()->sizeHint(option, QModelIndex()).height();
    // The preview begins 8 + 19 pixels below the top of the row's content, the same offsets the
    // contrast test further down uses to find it. Two full line spacings must fit beneath that.
    EXPECT_GE(rowHeight, 4 + 8 + 19 + 2 * QFontMetrics(pixelFont(11)).lineSpacing() + 8);
    // The keypad's letters are small beneath the digit.
    auto* two = child<QPushButton>(window_, "dialerKey2");
    auto* digit = two->findChild<QLabel*>(QStringLiteral("digit"));
    auto* letters = two->findChild<QLabel*>(QStringLiteral("letters"));
    ASSERT_TRUE(digit && letters);
    EXPECT_EQ(letters->text(), QStringLiteral("ABC"));
    EXPECT_LE(2 * letters->font().pixelSize(), digit->font().pixelSize());
}

TEST(PhoneSmsViewLooks, ButtonIconsKeepClearOfTheirLabels) {
    testing::messagesTestApp();
    PhoneSmsModel model;
    // A bare view on a model without a phone: grab() renders a widget without the window being
    // shown.
    PhoneSmsView view(model);
    view.resize(900, 700);
    for (const char* name : {"refreshButton", "headerCallButton", "dialerSmsButton"}) {
        auto* button = view.findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_TRUE(button) << name;
        const auto gap = testing::iconToLabelGap(button->grab().toImage());
        ASSERT_TRUE(gap) << name;
        EXPECT_GE(*gap, 4) << name << ": pixels between the icon and its label";
    }
}

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    // Walks over the first picture's size and reads the second at the same points, so both must be
    // equally large. Alpha counts as a channel too.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// Compares two ways of painting an avatar: on the application's thread, where a finished picture
// may be copied, and on another thread, where it is drawn directly.
TEST(PhoneSmsViewLooks, AvatarsCopiedFromTheirPicturesMatchAvatarsDrawnInPlace) {
    testing::messagesTestApp();
    const auto photo = [](QColor colour) {
        QImage image(46, 46, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    };
    // An empty image passed here is still a set optional, and such a contact is expected to show
    // its initials like one without a photo.
    const auto withPhoto = [](std::string name, QImage image) {
        PhoneContactItem contact{name + "|1", name, "600100200", "", std::move(image)};
        return std::optional<PhoneContactItem>(contact);
    };
    // `origin` is in logical units and `ratio` is the device pixel ratio. Fractional values of
    // either put the avatar between pixels, where a copied picture could slip or blur.
    struct Case {
        const char* what;
        ContactAvatarView avatar;
        QPointF origin;
        double ratio;
    };
    // In the order painted: a look already kept must not stand in for another.
    for (const auto& c : std::vector<Case>{
             {"initials on a colour", {withPhoto("Jan Kowalski", {}), "", 46}, {10, 7}, 1},
             {"initials at a fraction of a pixel", {withPhoto("Jan Kowalski", {}), "", 46}, {10.5, 7.25}, 1},
             {"another name's colour", {withPhoto("Ola", {}), "", 46}, {10, 7}, 1},
             {"a number without a contact", {std::nullopt, "+48 600", 34}, {3, 4}, 1},
             {"a red photo", {withPhoto("Anna", photo(Qt::red)), "", 38}, {5, 5}, 2},
             {"a blue photo of the same size", {withPhoto("Ewa", photo(Qt::blue)), "", 38}, {5, 5}, 2},
             {"a small one on a fractional screen", {withPhoto("Zofia Nowak", {}), "", 20}, {2.3, 1.7}, 1.5},
         }) {
        const auto draw = [&] {
            // The canvas is counted in device pixels, so it grows with the ratio: 70 logical units
            // at 1.5 are 105 pixels.
            QImage image(QSize(70, 70) * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(QColor(200, 210, 220));
            QPainter painter(&image);
            c.avatar.paint(painter, c.origin);
            return image;
        };
        // Off the application's thread an avatar is always drawn in place.
        QImage inPlace;
        // Joined before the result is read, so the two threads do not touch the image at the same
        // time.
        std::thread([&] { inPlace = draw(); }).join();
        // The first pass may have to make the picture, the second can reuse it. Both have to match
        // the direct drawing.
        for (const char* pass : {"first paint", "again"}) {
            const QImage copied = draw();
            // Layers composed apart round a little differently; a misplaced or wrong picture is far off.
            EXPECT_LE(largestDifference(copied, inPlace), 4) << c.what << ", " << pass;
        }
    }
}

TEST_F(PhoneSmsWindowTest, TheSelectedConversationsPreviewReadsOnItsFill) {
    open(
        {{"messages", {{{"address", "600100200"}, {"body", "Widzimy się o ósmej HHHH"}, {"date", 1.7e12}}}}});
    auto* threads = child<QListView>(window_, "threadList");
    // The check is worthless on an unselected row, so the test stops unless the conversation was
    // preselected.
    ASSERT_EQ(controller_.model().selectedThreadId.get(), std::optional<std::string>("600100200"));
    // visualRect() is given in the viewport's coordinates, which is why the viewport and not the
    // whole list is grabbed.
    const QRect row = threads->visualRect(threads->model()->index(0, 0));
    const QImage shot = threads->viewport()->grab().toImage();
    // The preview's line, right of the avatar: its strongest pixel against the row's fill.
    const QColor fill = shot.pixelColor(row.right() - 4, row.bottom() - 6);
    double strongest = 0;
    for (int y = row.top() + 8 + 19; y < row.top() + 8 + 19 + QFontMetrics(pixelFont(11)).height(); ++y)
        for (int x = row.left() + 58; x < row.right() - 10; ++x)
            strongest = std::max(strongest, contrastRatio(shot.pixelColor(x, y), fill));
    EXPECT_GE(strongest, minimumTextContrast);
}

TEST(PhoneSmsViewLooks, TextsReadOnLightAndDarkWindows) {
    testing::messagesTestApp();
    // The palette belongs to the whole application and would leak into later tests, so it is saved
    // here and put back at the end.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(43, 43, 43));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Mid, QColor(60, 60, 60));
    // Pins the scale of the measure first: black on white has a ratio of 21, the highest possible.
    EXPECT_DOUBLE_EQ(contrastRatio(Qt::black, Qt::white), 21.0);
    for (const auto& [name, colors] : {std::pair{"light", original}, std::pair{"dark", dark}}) {
        // Set before the views are built, so that they pick up the colours under test.
        QApplication::setPalette(colors);
        for (const bool error : {false, true}) {
            PhoneSmsModel model;
            model.statusMessage = std::string("Wybrano numer 600 100 200 na telefonie");
            model.isStatusError = error;
            PhoneSmsView view(model);
            // Brings the labels up to date directly instead of waiting for the model's signal.
            view.refresh();
            for (const char* label : {"statusText", "permissionSteps"}) {
                auto* text = view.findChild<QLabel*>(QString::fromUtf8(label));
                ASSERT_TRUE(text) << label;
                // Style sheet colours reach the palette only on polishing, so it must happen
                // before the palette is read.
                text->ensurePolished();
                EXPECT_GE(contrastRatio(text->palette().color(QPalette::WindowText),
                                        view.palette().color(QPalette::Window)),
                          minimumTextContrast)
                    << name << " " << label << (error ? " error" : "");
            }
        }
        // Buttons' labels on their fills, the fills composited on the window.
        PhoneSmsModel model;
        PhoneSmsView view(model);
        for (const char* name :
             {"headerCallButton", "refreshButton", "dialerSmsButton", "dialerDeleteButton"}) {
            auto* button = view.findChild<QPushButton*>(QString::fromUtf8(name));
            ASSERT_TRUE(button) << name;
            button->ensurePolished();
            // A button's fill may be translucent. What the eye sees is the fill laid over the
            // window colour, so the label is measured against that mix.
            const QColor fill =
                composited(button->palette().color(QPalette::Button), view.palette().color(QPalette::Window));
            EXPECT_GE(contrastRatio(button->palette().color(QPalette::ButtonText), fill), minimumTextContrast)
                << name;
        }
        EXPECT_GE(contrastRatio(Qt::white, accentFill()), minimumTextContrast)
            << "selected tabs and rows, bubbles";
    }
    QApplication::setPalette(original);
}

TEST_F(PhoneSmsWindowTest, ThePhonesTextsShowAsTyped) {
    open({{"contacts", {{{"name", "<s>Bank</s>"}, {"number", "600100200"}}}},
          {"messages", {{{"address", "600100200"}, {"body", "x"}, {"date", 1.7e12}}}}});
    auto& model = controller_.model();
    model.statusMessage = std::string("<b>Błąd</b> telefonu");
    QCoreApplication::processEvents();
    for (const char* name : {"headerName", "statusText"}) {
        auto* label = child<QLabel>(window_, name);
        // With wrapping on, the size hint would describe several lines and could not be compared
        // with the text's full width.
        label->setWordWrap(false);  // measured on one line
        // The advance is measured over the raw text, tags included. Read as rich text,
        // "<s>Bank</s>" would draw 4 letters instead of 11 characters and the label would ask for
        // far less width.
        EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(label->text()) - 2)
            << name << ": the tags are shown, not applied";
    }
}

// `now` is passed in, so the result does not depend on the day of the run. Test dates start as
// local time and are shown as local time, which keeps the time zone out of it.
TEST(ShortTime, TodayShowsTheTimeAndOtherDaysTheDateWithoutYear) {
    const QDateTime now(QDate(2024, 1, 2), QTime(12, 0));
    const auto at = [](const QDateTime& local) {
        return SmsDate(SmsDate::duration(static_cast<double>(local.toMSecsSinceEpoch())));
    };
    EXPECT_EQ(shortTime(at(QDateTime(QDate(2024, 1, 2), QTime(9, 5))), now), "09:05");
    // Only about twelve hours before `now`, but on another calendar day. The day decides, not the
    // time elapsed.
    EXPECT_EQ(shortTime(at(QDateTime(QDate(2024, 1, 1), QTime(23, 59))), now), "01.01 23:59");
    EXPECT_EQ(shortTime(at(QDateTime(QDate(2023, 12, 24), QTime(18, 30))), now), "24.12 18:30");
    // Eleven characters are the length of the form with a date, as in "01.01 23:59".
    EXPECT_EQ(shortTime(SmsDate(SmsDate::duration(1e300)), now).size(), 11u) << "clamped, not overflowed";
}

}  // namespace
}  // namespace daverost
