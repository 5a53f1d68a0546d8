// Notifications against a notification service on a private session bus (python-dbusmock's
// notification daemon), and the user's responses reaching the application state.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <fstream>
#include <thread>

#include "sync/SenderFixture.h"
#include "sync/qt/DbusNotificationCenter.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Each test gets its own bus daemon and notification service, so neither the desktop's session nor
// another test's notifications can mix in.
class DesktopNotifications : public ::testing::Test {
  protected:
    void SetUp() override {
        mainQueue = std::make_shared<platform::ManualMainQueue>();
        platform::MainQueue::install(mainQueue);

        // With --nofork the daemon stays the child process that TearDown() ends, and
        // --print-address=1 makes it write the bus address to standard output, where the first
        // line is read.
        daemon = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
        const auto address = daemon->readLine(10s);
        ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start";
        busAddress = *address;
        // A connection of its own name rather than the default session bus; TearDown() closes it
        // by the same name.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(*address), QStringLiteral("private-session")));
        ASSERT_TRUE(bus->isConnected());
        startService();
    }
    // The notification service, with the mock's own capabilities (markup among them) unless
    // `capabilities` are given; a service already running is replaced.
    void startService(const std::optional<std::string>& capabilities = std::nullopt) {
        if (mock) {
            mock.reset();
            // Without this wait, the check for the new service below could be satisfied by the old
            // one's name, still on the bus.
            ASSERT_TRUE(waitFor([&] { return !serviceRegistered(); })) << "the notification service stayed";
        }
        // Each service writes a new file, calls-1.log, calls-2.log and so on, so notifyCalls()
        // starts from none again just as the service's ids start from 1.
        log = home / ("calls-" + std::to_string(++services) + ".log");
        std::vector<std::string> command{"/usr/bin/python3",    "-m", "dbusmock",  "--template",
                                         "notification_daemon", "-l", log.string()};
        if (capabilities) command.insert(command.end(), {"-p", Json{{"capabilities", *capabilities}}.dump()});
        // The mock finds the private bus through this variable.
        mock = std::make_unique<ChildProcess>(
            command, std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", busAddress}});
        ASSERT_TRUE(waitFor([&] { return serviceRegistered(); }))
            << "the notification service did not appear";
    }
    bool serviceRegistered() {
        return bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
    }
    void TearDown() override {
        // The fixture's handle goes before the named connection is closed, and the service ends
        // before the bus it is connected to.
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("private-session"));
        mock.reset();
        daemon.reset();
        platform::MainQueue::install(nullptr);
    }

    // Handles Qt's events, which bring the D-Bus traffic, and the main queue's work on each round,
    // so a response can travel all the way to appState. The condition is tested before the
    // deadline. A condition that is always false turns this into a pause of the given length.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            mainQueue->pump();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The Notify calls the service logged.
    std::vector<std::string> notifyCalls() {
        // Reads the log from the start on each call. A file that doesn't exist yet gives no calls.
        std::vector<std::string> notified;
        std::ifstream calls(log);
        for (std::string line; std::getline(calls, line);)
            if (line.find(" Notify ") != std::string::npos) notified.push_back(line);
        return notified;
    }
    // The service reports that the user picked `action` on notification `id`.
    void invoke(uint id, const QString& action) {
        // Asks the mock through its own interface to emit ActionInvoked, whose arguments are an
        // unsigned id and a string ("us"). The mock takes them as a list of variants, so each is
        // wrapped.
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
        call << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
             << QStringLiteral("us")
             << QVariantList{QVariant::fromValue(QDBusVariant(id)),
                             QVariant::fromValue(QDBusVariant(action))};
        // Blocks only until the mock has answered. The signal itself is handled by the event loop,
        // so tests follow this with waitFor().
        const QDBusMessage reply = bus->call(call);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }
    // Delivers one notification and waits until the service has it; its id (they count from 1).
    uint deliver(sync::DbusNotificationCenter& center, const Json& userInfo,
                 const std::string& body = "Cześć!") {
        // The calls logged so far give the id: with none before, this notification is number 1.
        // That holds as long as each delivery makes one Notify call and the log belongs to the
        // running service.
        const auto before = notifyCalls().size();
        center.deliver("Nowa wiadomość", body, userInfo);
        EXPECT_TRUE(waitFor([&] { return notifyCalls().size() > before; }));
        waitFor([] { return false; }, 200ms);  // the reply with the id comes back too
        return static_cast<uint>(before + 1);
    }

    int argc = 1;
    // As with argc and argv, the application refers to this array, so it is declared before the
    // application and outlives it.
    char name[8] = "notify";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    TemporaryHome home;
    std::shared_ptr<platform::ManualMainQueue> mainQueue;
    RecordingAppState appState;
    std::unique_ptr<ChildProcess> daemon, mock;
    std::string busAddress;
    std::unique_ptr<QDBusConnection> bus;
    std::filesystem::path log;  // the current service's calls
    int services = 0;
};

TEST_F(DesktopNotifications, ANotificationCarriesTheCategoryAndTheAction) {
    sync::DbusNotificationCenter center(*bus, QStringLiteral("daverost"), &appState);
    center.registerCategoryAndRequestAuthorization();
    deliver(center, Json{{"appName", "Signal"}});
    const auto calls = notifyCalls();
    // Stops here if there is no call, since calls[0] is read below. The fragments are looked for
    // in the logged line, where the actions stand as pairs of key and label.
    ASSERT_EQ(calls.size(), 1u);
    for (const char* expected :
         {"\"Nowa wiadomość\" \"Cześć!\"", "[\"default\", \"\", \"OPEN_SINGLE_APP\", \"Pokaż w aplikacji\"]",
          "\"category\": \"DAVEROST_NOTIF\"", "\"desktop-entry\": \"daverost\""})
        EXPECT_NE(calls[0].find(expected), std::string::npos) << expected << " in " << calls[0];
}

TEST_F(DesktopNotifications, ResponsesOpenThePhoneAppOnTheComputer) {
    sync::DbusNotificationCenter center(*bus, QStringLiteral("daverost"), &appState);
    center.registerCategoryAndRequestAuthorization();

    const uint withPackage =
        deliver(center, Json{{"notifKey", "k1"}, {"packageName", "org.signal"}, {"appName", "Signal"}});
    // The two actions take different ways: OPEN_SINGLE_APP ends in singleApps and default in
    // opened. The same notification is answered twice, so its user info must outlast the first
    // response.
    invoke(withPackage, QStringLiteral("OPEN_SINGLE_APP"));
    ASSERT_TRUE(waitFor([&] { return !appState.singleApps.empty(); }));
    EXPECT_EQ(appState.singleApps[0].id, "org.signal");
    EXPECT_EQ(appState.singleApps[0].packageName, "org.signal");
    EXPECT_EQ(appState.singleApps[0].displayName, "Signal");
    EXPECT_TRUE(appState.opened.empty());

    invoke(withPackage, QStringLiteral("default"));  // a plain click takes the notification opener
    ASSERT_TRUE(waitFor([&] { return appState.opened.size() == 1; }));
    EXPECT_EQ(appState.opened[0], (RecordingAppState::Opened{"k1", "Signal", "org.signal", false}));

    // The action without a usable package name, and user info of the wrong types.
    const uint withoutPackage =
        deliver(center, Json{{"notifKey", 7}, {"packageName", ""}, {"appName", false}});
    invoke(withoutPackage, QStringLiteral("OPEN_SINGLE_APP"));
    ASSERT_TRUE(waitFor([&] { return appState.opened.size() == 2; }));
    // Values of the wrong type count as absent: the numeric key becomes no key and the boolean
    // name becomes "Aplikacja". Without a usable package the action falls back to the notification
    // opener.
    EXPECT_EQ(appState.opened[1], (RecordingAppState::Opened{std::nullopt, "Aplikacja", "", false}));

    invoke(999, QStringLiteral("default"));  // not one of ours
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(appState.opened.size(), 2u);
    EXPECT_EQ(appState.singleApps.size(), 1u);
}

TEST_F(DesktopNotifications, TheBodyIsEscapedOnlyForAServiceThatReadsMarkup) {
    // The text already holds "&amp;" next to a bare "&". Escaped, the first becomes "&amp;amp;",
    // so that the reader sees exactly what was typed; the double quotes stay as they are.
    const std::string typed =
        R"(<img src="/dev/zero"> <b>kod</b> <a href="https://example.org">1234</a> &amp; Tom & Jerry)";
    struct Case {
        const char* name;
        std::optional<std::string> capabilities;
        std::string sent;
    };
    // The two services differ in the word body-markup alone, and it decides whether the body is
    // escaped.
    const Case cases[] = {
        {"markup", "body body-markup actions",
         "&lt;img src=\"/dev/zero\"&gt; &lt;b&gt;kod&lt;/b&gt; &lt;a "
         "href=\"https://example.org\"&gt;1234&lt;/a&gt; "
         "&amp;amp; Tom &amp; Jerry"},
        {"plain text", "body actions", typed},
    };
    for (const auto& c : cases) {
        // The service is replaced before the center is made, so the center meets the capabilities
        // of this case, and the new log holds one call.
        startService(c.capabilities);
        sync::DbusNotificationCenter center(*bus, QStringLiteral("daverost"), &appState);
        center.registerCategoryAndRequestAuthorization();
        deliver(center, Json::object(), typed);
        const auto calls = notifyCalls();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        // The title before the body and the bracket of the actions after it pin the body down
        // completely, so extra text at either end would fail.
        EXPECT_NE(calls[0].find("\"Nowa wiadomość\" \"" + c.sent + "\" ["), std::string::npos)
            << c.name << ": " << calls[0];
    }
}

TEST_F(DesktopNotifications, WithoutAnApplicationIdentityNothingIsRegistered) {
    sync::DbusNotificationCenter center(*bus, QString(), &appState);
    center.registerCategoryAndRequestAuthorization();
    EXPECT_FALSE(center.isRegistered());
    center.deliver("t", "b", Json::object());
    // Time for a call that should not come; the log must still be empty after it.
    waitFor([] { return false; }, 500ms);
    EXPECT_TRUE(notifyCalls().empty());
}

}  // namespace
}  // namespace daverost::testing
