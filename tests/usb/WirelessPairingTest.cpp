/*
 * Exercises wireless adb pairing at three levels: the manager that checks an address and code and
 * then runs adb, the session that drives QR pairing through a service browser, and the QR image
 * itself. The adb runs go to a scripted FakeAdb that records its argument lists, so refusals and
 * calls can both be checked. In the QR tests a FakeBrowser lets the test play the phone by
 * invoking the session's callbacks, and the outcome comes back through a manually pumped main
 * queue. A queue must therefore be installed before the session starts, and pumped before
 * completions are read. The last two tests use the real mDNS browser and an external barcode
 * reader.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <fstream>

#include "FakeAdb.h"
#include "FakeServiceBrowser.h"
#include "platform/MainQueue.h"
#include "platform/QrCode.h"
#include "platform/Subprocess.h"
#include "support/TemporaryHome.h"
#include "usb/UsbBridgeManager.h"
#include "usb/WirelessAdbPairing.h"
#include "usb/WirelessAdbQrPairingSession.h"

namespace daverost {
namespace {

using testing::Args;
using testing::FakeAdb;
using Resolution = platform::ServiceBrowser::Resolution;

// One row of the outcome table: the user's raw input, adb's scripted reply, the result expected
// and the argument list adb must have received. The list holds the arguments alone, without the
// program name, and stays empty in rows where adb must not run.
struct PairCase {
    const char* name;
    std::string hostPort, code;
    nlohmann::json answer;  // null: adb must not run
    UsbBridgeManager::PairingResult expected;
    Args call;
};

TEST(PairWirelessAdbTest, Outcomes) {
    const std::string askText = "Podaj adres IP:port oraz 6-cyfrowy kod parowania";
    const std::string portMissing = "Podaj port parowania po dwukropku, np. 192.168.1.35:37123.";
    const std::string portRange = "Port parowania musi być liczbą od 1 do 65535.";
    const std::string hostWrong = "Podaj adres IP telefonu przed dwukropkiem, np. 192.168.1.35:37123.";
    // Success takes both the phrase, in whatever letter case, and exit code 0. A failure hands
    // back adb's own text without its trailing newline, or a general message if there is none.
    // Surrounding blanks are trimmed before adb sees the input. Refused rows pin which complaint
    // wins: "fe80::1" ends in what could pass for port 1, so the host is blamed, and
    // 0000000000037099 is refused although its value is within range.
    const std::vector<PairCase> cases = {
        {"success",
         " 192.168.1.20:37099\n",
         " 123456 ",
         {{"output", "Successfully paired to 192.168.1.20:37099 [guid=adb-X]"}},
         {true, "Sparowano bezprzewodowe ADB!"},
         {"pair", "192.168.1.20:37099", "123456"}},
        {"phrase in other letter case",
         "h:1",
         "1",
         {{"output", "SUCCESSFULLY PAIRED"}},
         {true, "Sparowano bezprzewodowe ADB!"},
         {"pair", "h:1", "1"}},
        {"phrase but failing exit",
         "h:1",
         "1",
         {{"output", "Successfully paired"}, {"exit", 1}},
         {false, "Successfully paired"},
         {"pair", "h:1", "1"}},
        {"adb's error text",
         "h:1",
         "000000",
         {{"stderr", "error: protocol fault\n"}, {"exit", 1}},
         {false, "error: protocol fault"},
         {"pair", "h:1", "000000"}},
        {"failure without text",
         "h:1",
         "1",
         {{"exit", 1}},
         {false, "Nie udało się sparować ADB"},
         {"pair", "h:1", "1"}},
        {"address only blanks", "   ", "123456", nullptr, {false, askText}, {}},
        {"code empty", "h:1", "\n", nullptr, {false, askText}, {}},
        {"address like an option", "--help", "123456", nullptr, {false, askText}, {}},
        {"bracketed IPv6 address",
         "[fe80::1%wlan0]:37099",
         "123456",
         {{"output", "Successfully paired"}},
         {true, "Sparowano bezprzewodowe ADB!"},
         {"pair", "[fe80::1%wlan0]:37099", "123456"}},
        {"no port after the colon", "127.0.0.1:", "123456", nullptr, {false, portMissing}, {}},
        {"no colon", "127.0.0.1", "123456", nullptr, {false, portMissing}, {}},
        {"IPv6 without brackets", "fe80::1", "123456", nullptr, {false, hostWrong}, {}},
        {"port zero", "127.0.0.1:0", "123456", nullptr, {false, portRange}, {}},
        {"port too high", "127.0.0.1:65536", "123456", nullptr, {false, portRange}, {}},
        {"port not a number", "127.0.0.1:37x99", "123456", nullptr, {false, portRange}, {}},
        {"port of many digits", "127.0.0.1:0000000000037099", "123456", nullptr, {false, portRange}, {}},
        {"no host", ":37099", "123456", nullptr, {false, hostWrong}, {}},
        {"host with a space", "10.0.0.1 -a:37099", "123456", nullptr, {false, hostWrong}, {}},
    };
    for (const auto& c : cases) {
        // A new home and fake adb per row keep recorded calls from carrying over, so the exact
        // comparison of calls below holds for this row alone.
        testing::TemporaryHome home;
        FakeAdb adb;
        if (!c.answer.is_null()) adb.setScenario({{"default", c.answer}});
        UsbBridgeManager manager(adb.configuration());
        EXPECT_EQ(manager.pairWirelessAdb(c.hostPort, c.code), c.expected) << c.name;
        // Comparing the whole list also catches a second adb run, and for refused input it proves
        // that the check came before any process was started.
        EXPECT_EQ(adb.calls(), c.answer.is_null() ? std::vector<Args>{} : std::vector<Args>{c.call})
            << c.name;
    }
}

TEST(PairWirelessAdbTest, TheHostIsANameAnIPv4AddressOrABracketedIPv6One) {
    const std::string hostWrong = "Podaj adres IP telefonu przed dwukropkiem, np. 192.168.1.35:37123.";
    struct Case {
        const char* address;
        bool accepted;
    };
    const Case cases[] = {
        {"255.255.255.255:37099", true}, {"0.0.0.0:37099", true},
        {"192.168.1.20:37099", true},    {"10.0.0.1:5555", true},
        {"256.1.1.1:37099", false},      {"999.1.1.1:37099", false},
        {"1.2.3.256:37099", false},      {"1.2.3:37099", false},
        {"1.2.3.4.5:37099", false},      {"1..3.4:37099", false},
        {"1.2.3.4.:37099", false},       {"192.168.001.020:37099", false},
        {"4294967295:37099", false},     {"h:1", true},
        {"pixel-7.local:37099", true},   {"adb_phone.lan:37099", true},
        {"2phone.lan:37099", true},      {"1.2.3.4a:37099", true},
        {"[fe80::1%wlan0]:37099", true}, {"[::1]:37099", true},
    };
    for (const auto& c : cases) {
        // A host of digits and dots that is no IPv4 address is named as such.
        const std::string host = std::string(c.address).substr(0, std::string(c.address).rfind(':'));
        const bool dotted = host.find_first_not_of("0123456789.") == std::string::npos;
        const std::string refusal = dotted ? "Nieprawidłowy adres IP: " + host + "." : hostWrong;
        // An empty string means the address is acceptable; otherwise the text is the message for
        // the user.
        EXPECT_EQ(WirelessAdbPairing::addressProblem(c.address), c.accepted ? "" : refusal) << c.address;
    }
}

// adb before platform-tools 30 answers "pair" as adb 29.0.6, Debian 12's, does: the reason is
// told, with every place adb is looked for, in the order they are tried.
TEST(PairWirelessAdbTest, AnAdbWithoutPairingIsNamedTooOldWithWhereAdbIsLookedFor) {
    testing::TemporaryHome home;
    ::setenv("ANDROID_HOME", (home / "sdk").c_str(), 1);
    FakeAdb adb;
    // The rule answers calls whose arguments begin with "pair", so the refusal comes from the
    // pairing command itself.
    adb.setScenario(
        {{"rules", {{{"prefix", {"pair"}}, {"stderr", "adb: unknown command pair\n"}, {"exit", 1}}}}});
    auto configuration = adb.configuration();
    // These paths must close the list in the message, in this order, after the bundled places and
    // the SDK ones.
    configuration.systemAdbPaths = {"/usr/bin/adb", "/usr/lib/android-sdk/platform-tools/adb"};
    UsbBridgeManager manager(configuration);
    const auto result = manager.pairWirelessAdb("192.168.1.20:37099", "123456");
    ::unsetenv("ANDROID_HOME");
    // The bundled directory supplies the first two places searched. The message names its plain
    // adb as the outdated one, although scrcpy/adb comes earlier in the order.
    const std::string bundle = (adb.root() / "libexec" / "daverost").string();
    EXPECT_EQ(result,
              (UsbBridgeManager::PairingResult{
                  false, "Narzędzie adb (" + bundle +
                             "/adb) jest za stare do parowania przez Wi-Fi: potrzebne są platform-tools 30 "
                             "lub nowsze. Daverost szuka adb kolejno w: " +
                             bundle + "/scrcpy/adb, " + bundle + "/adb, " + (home / "sdk").string() +
                             "/platform-tools/adb, ~/Android/Sdk/platform-tools/adb, /usr/bin/adb, "
                             "/usr/lib/android-sdk/platform-tools/adb."}));
    // One call is enough: the age of adb is concluded from its reply to "pair", with no separate
    // version query.
    EXPECT_EQ(adb.calls(), (std::vector<Args>{{"pair", "192.168.1.20:37099", "123456"}}));
}

TEST(PairWirelessAdbTest, WithoutAdb) {
    testing::TemporaryHome home;
    UsbBridgeManager::Configuration configuration;
    configuration.executableDirectory = home / "bin";
    // Emptying the system paths keeps an adb installed on the test machine from being found there.
    // The address and code are well formed, so the missing tool is what gets reported.
    configuration.systemAdbPaths = {};
    UsbBridgeManager manager(configuration);
    EXPECT_EQ(manager.pairWirelessAdb("h:1", "123456"),
              (UsbBridgeManager::PairingResult{false, "Brak wbudowanego narzędzia adb"}));
}

using testing::FakeBrowser;

// Builds the raw socket address bytes that a resolution carries. The port has to be put in network
// byte order by hand, while inet_pton already writes the address that way.
Bytes ipv4(const char* text, int port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, text, &in.sin_addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in);
    return Bytes(bytes, bytes + sizeof in);
}

// The port and scope id stay zero here, so a port used after an answer with only this address must
// come from the resolution itself.
Bytes ipv6(const char* text) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, text, &in6.sin6_addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in6);
    return Bytes(bytes, bytes + sizeof in6);
}

// Fixture for a session whose browser and pairing step are both replaced. Everything the session
// reports is collected in vectors, in order of arrival, so tests can compare whole sequences.
class QrPairingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The queue goes in before the session exists, so that work the session posts waits for
        // the test to pump it. TearDown removes it again so the next test does not inherit it.
        platform::MainQueue::install(queue);
        session = WirelessAdbQrPairingSession::create(
            [this](const std::string& text) { statuses.push_back(text); },
            [this](bool ok, const std::string& message) { completions.emplace_back(ok, message); },
            std::make_unique<FakeBrowser>(browser),
            [this](const std::string& hostPort, const std::string& code) {
                // Stands in for the adb run and always succeeds. Tests look at this list after a
                // completion has arrived, when the pairing step is sure to have run.
                pairings.push_back({hostPort, code});
                return UsbBridgeManager::PairingResult{true, "Sparowano bezprzewodowe ADB!"};
            });
    }
    void TearDown() override { platform::MainQueue::install(nullptr); }

    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    // The session takes ownership of the FakeBrowser, so this shared state is how a test still
    // reaches its callbacks, counters and availability switch.
    std::shared_ptr<FakeBrowser::Shared> browser = std::make_shared<FakeBrowser::Shared>();
    std::shared_ptr<WirelessAdbQrPairingSession> session;
    std::vector<std::string> statuses;
    std::vector<std::pair<bool, std::string>> completions;
    std::vector<Args> pairings;
};

TEST_F(QrPairingTest, PayloadForm) {
    const auto payload = session->qrPayload();
    // The fixed parts take 13, 3 and 2 characters, the service name 7 + 6 and the password 6,
    // which makes 37.
    EXPECT_EQ(payload.size(), 37u);
    // The first digit is never zero, so the number keeps six digits. The size test comes first and
    // guards the access to text[0].
    const auto sixDigits = [](const std::string& text) {
        return text.size() == 6 && text[0] >= '1' && text[0] <= '9' &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    EXPECT_TRUE(session->serviceName().starts_with("studio-") && sixDigits(session->serviceName().substr(7)));
    EXPECT_TRUE(sixDigits(session->password()));
    EXPECT_EQ(payload, "WIFI:T:ADB;S:" + session->serviceName() + ";P:" + session->password() + ";;");
    // A second session must differ in its name or password, so a code shown earlier does not match
    // a new attempt. Empty callbacks are enough because it is never started.
    const auto other = WirelessAdbQrPairingSession::create({}, {}, std::make_unique<FakeBrowser>(browser));
    EXPECT_NE(other->qrPayload(), payload);
}

TEST_F(QrPairingTest, ScanResolveAndPair) {
    session->start();
    queue->pump();
    EXPECT_EQ(browser->type, "_adb-tls-pairing._tcp");
    EXPECT_EQ(browser->domain, "local");
    EXPECT_EQ(statuses, std::vector<std::string>{"Oczekiwanie na zeskanowanie kodu QR..."});

    // Calls made through this reference take effect at once: resolving and isFinished are checked
    // below without another pump. The pairing result is what has to be pumped for.
    auto& callbacks = browser->callbacks;
    callbacks.found("studio-000000");                   // another attempt: ignored
    callbacks.found(session->serviceName() + "-0a1b");  // ours, with a suffix
    // The full advertised name, suffix included, is what gets resolved; the match with the
    // session's own name is by its beginning.
    EXPECT_EQ(browser->resolving, std::vector<std::string>{session->serviceName() + "-0a1b"});
    callbacks.resolveFailed(session->serviceName() + "-0a1b");
    callbacks.resolved(session->serviceName(),
                       Resolution{"phone.local.", 0, {ipv4("10.0.0.8", 0)}});  // no port
    // Neither a failed resolution nor an answer with port 0 ends the session, so the phone can
    // still be paired by a later answer.
    EXPECT_FALSE(session->isFinished());
    // The IPv4 address wins although the IPv6 one is listed first. The session counts as finished
    // as soon as pairing begins, before its result is delivered.
    callbacks.resolved(session->serviceName(),
                       Resolution{"phone.local.", 37001, {ipv6("fe80::1"), ipv4("10.0.0.8", 37001)}});
    EXPECT_TRUE(session->isFinished());
    callbacks.resolved(session->serviceName(), Resolution{"phone.local.", 37002, {ipv4("10.0.0.9", 37002)}});
    callbacks.found(session->serviceName());
    ASSERT_TRUE(queue->pumpUntil([&] { return !completions.empty(); }));

    EXPECT_EQ(statuses, (std::vector<std::string>{"Oczekiwanie na zeskanowanie kodu QR...",
                                                  "Wykryto telefon, łączenie...",
                                                  "Nie udało się odczytać adresu telefonu, spróbuj ponownie.",
                                                  "Parowanie z 10.0.0.8:37001..."}));
    EXPECT_EQ(pairings, (std::vector<Args>{{"10.0.0.8:37001", session->password()}}));
    EXPECT_EQ(completions,
              (std::vector<std::pair<bool, std::string>>{{true, "Sparowano bezprzewodowe ADB!"}}));
    EXPECT_GE(browser->stops, 1);
}

// With no IPv4 address to use, the host name takes its place: "pixel-7.local." and port 40000
// become pixel-7.local:40000.
TEST_F(QrPairingTest, OnlyIPv6PairsByHostNameWithoutTrailingDot) {
    session->start();
    queue->pump();
    browser->callbacks.resolved(session->serviceName(),
                                Resolution{"pixel-7.local.", 40000, {ipv6("fe80::2")}});
    ASSERT_TRUE(queue->pumpUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(pairings, (std::vector<Args>{{"pixel-7.local:40000", session->password()}}));
}

TEST_F(QrPairingTest, NoAddressAndNoHostNameIsIgnored) {
    session->start();
    queue->pump();
    browser->callbacks.resolved(session->serviceName(), Resolution{"", 40000, {ipv6("fe80::2")}});
    EXPECT_FALSE(session->isFinished());
}

TEST_F(QrPairingTest, WithoutMdnsDaemonQrPairingReportsUnavailable) {
    // Must be set before start, which is when the session tries to browse.
    browser->available = false;
    session->start();
    queue->pump();
    // The size is asserted because the next lines index the first element. The empty status list
    // shows that the waiting text is not announced when browsing could not begin.
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_FALSE(completions[0].first);
    EXPECT_NE(completions[0].second.find("niedostępne"), std::string::npos);
    EXPECT_TRUE(statuses.empty());
}

TEST(AvahiBrowserTest, WithoutADaemonBrowsingIsUnavailable) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/daverost-test-bus", 1);
    auto browser = platform::ServiceBrowser::avahi();
    std::string error;
    EXPECT_FALSE(browser->start("_adb-tls-pairing._tcp", "local", {}, &error));
    EXPECT_FALSE(error.empty());
    // Stopping after a failed start is part of the test: the browser has to accept that order.
    browser->stop();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(PairingQrCodeTest, RenderedCodeDecodesToThePayload) {
    testing::TemporaryHome home;
    const auto session = WirelessAdbQrPairingSession::create(
        {}, {}, std::make_unique<FakeBrowser>(std::make_shared<FakeBrowser::Shared>()));
    // Both correction levels are tried with the same payload, since the level changes the symbol
    // that is drawn but must not change the decoded text.
    for (const auto correction :
         {platform::QrCode::Correction::medium, platform::QrCode::Correction::quartile}) {
        const auto code = platform::QrCode::encode(session->qrPayload(), correction);
        ASSERT_TRUE(code);
        const auto image = platform::renderQrCode(*code, 6);
        const auto file = home / "qr.pgm";
        // The temporary stream closes at the end of this statement, so the image is completely
        // written before the reader opens it. The second round overwrites the first image.
        std::ofstream(file, std::ios::binary) << image.toPgm();
        platform::ProcessOptions options;
        // The reader's error stream is discarded so that its diagnostics stay out of the
        // comparison.
        options.error = platform::ProcessOptions::Error::null;
        const auto decoded = platform::runProcess("/usr/bin/zbarimg", {"--quiet", "--raw", file.string()},
                                                  std::chrono::seconds(30), options);
        ASSERT_EQ(decoded.exitCode, 0) << toString(decoded.output);
        // With --raw the reader prints the bare data and ends it with a newline, hence the one
        // added here.
        EXPECT_EQ(toString(decoded.output), session->qrPayload() + "\n");
    }
}

}  // namespace
}  // namespace daverost
