/*
 * Turns plain values of the panel's state into what it shows: sizes, texts, symbol names, colours
 * and which row appears. The functions keep no state of their own and don't call one another, so
 * they can be called in any order. Where several conditions hold at once, the order of the tests
 * decides, so moving a line changes what the user sees.
 */
#include "panel/PanelRules.h"

#include <QLocale>

#include <algorithm>
#include <array>

namespace daverost::panel {

// A height of 700 gives 664, 900 gives 780, and 500 gives 540, which is then more than the screen
// has.
int panelHeightLimit(std::optional<double> visibleScreenHeight) {
    if (!visibleScreenHeight) return 780;
    double limit = std::min(*visibleScreenHeight - 36.0, 780.0);
    if (limit < 540.0) limit = 540.0;
    return static_cast<int>(limit);
}

bool isErrorMessage(const QString& message) {
    // contains() minds the case, so the text is lowered first to match the lower-case fragments.
    const QString lower = QLocale().toLower(message);
    return lower.contains(QStringLiteral("błąd")) || lower.contains(QStringLiteral("nie udało"));
}

QString statusIconName(const QString& message, bool isError) {
    if (isError) return QStringLiteral("exclamationmark.triangle.fill");
    const QString lower = message.toLower();
    struct Row {
        std::array<const char*, 4> keywords;
        const char* symbol;
    };
    // The first row with a match wins: a text with both "wysłano" and "link" gets the transfer
    // arrows. The keywords are fragments, so "schow" covers "schowek" and "schowka". Unused places
    // are null and skipped.
    static const std::array<Row, 5> rows{{
        {{"schow", nullptr, nullptr, nullptr}, "doc.on.clipboard.fill"},
        {{"pulpit", "otwieran", "szukanie", nullptr}, "macwindow"},
        {{"pobranych", "wysłano", "odebrano", "wysyłanie"}, "arrow.up.arrow.down.circle.fill"},
        {{"link", nullptr, nullptr, nullptr}, "link.circle.fill"},
        {{"dzwon", nullptr, nullptr, nullptr}, "bell.and.waves.left.and.right.fill"},
    }};
    for (const auto& row : rows) {
        for (const char* keyword : row.keywords) {
            if (keyword != nullptr && lower.contains(QString::fromUtf8(keyword)))
                return QString::fromUtf8(row.symbol);
        }
    }
    return QStringLiteral("info.circle.fill");
}

std::optional<QString> systemStatusText(const std::optional<QString>& latestSystemMessage,
                                        std::optional<double> transferProgress) {
    // A message wins over a running transfer, even when its text is empty.
    if (latestSystemMessage) return *latestSystemMessage;
    if (transferProgress) return QStringLiteral("Przesyłanie pliku...");
    return std::nullopt;
}

// The strongest state wins: a mounted device shows as such whatever the other two flags say.
StatusBadge statusBadge(bool isMounted, bool hasActiveDevice, bool isPaired) {
    if (isMounted) return {ColorRole::green, QStringLiteral("Zamontowany")};
    if (hasActiveDevice) return {ColorRole::accent, QStringLiteral("Wykryty")};
    if (isPaired) return {ColorRole::orange, QStringLiteral("Szukam...")};
    return {ColorRole::secondary, QStringLiteral("Niepowiązany")};
}

QString headerGlyphSymbol(bool usbTunnelActive, bool usbConnected) {
    return usbTunnelActive || usbConnected ? QStringLiteral("iphone.gen3")
                                           : QStringLiteral("iphone.gen3.radiowaves.left.and.right");
}

LinkLine linkLine(bool usbTunnelActive, bool usbConnected) {
    if (usbTunnelActive) return {QStringLiteral("cable.connector"), QStringLiteral("Połączenie USB-C")};
    // A cable that is only detected doesn't carry the link yet, so the symbol stays Wi-Fi.
    if (usbConnected) return {QStringLiteral("wifi"), QStringLiteral("USB-C wykryty • Wi-Fi")};
    return {QStringLiteral("wifi"), QStringLiteral("Sieć lokalna (Wi-Fi)")};
}

QString batterySymbol(bool isCharging, std::int64_t batteryPct) {
    // Charging hides the level. Otherwise 76 is full, 75 still three quarters, and anything under
    // 26 the lowest symbol.
    if (isCharging) return QStringLiteral("battery.100.bolt");
    if (batteryPct >= 76) return QStringLiteral("battery.100");
    if (batteryPct >= 51) return QStringLiteral("battery.75");
    if (batteryPct >= 26) return QStringLiteral("battery.50");
    return QStringLiteral("battery.25");
}

ColorRole batteryColor(std::int64_t batteryPct) {
    // The bounds are exclusive: 41 is neutral, 40 orange, 20 red.
    if (batteryPct > 40) return ColorRole::secondary;
    if (batteryPct > 20) return ColorRole::orange;
    return ColorRole::red;
}

bool signalBarLit(std::int64_t signalLevel, int bar) {
    // Level 3 lights bars 1 to 3; 0 lights none.
    return signalLevel >= bar;
}

bool showsDeviceSwitcher(std::size_t discoveredDevices, std::size_t pairedProfiles) {
    // The counts aren't added: one discovered and one paired may be the same phone.
    return discoveredDevices > 1 || pairedProfiles > 1;
}

CableRow cableRow(bool hasHint, bool usbConnected, bool usbTunnelActive) {
    // A hint takes the row even when the switch button would apply.
    if (hasHint) return CableRow::hint;
    if (usbConnected && !usbTunnelActive) return CableRow::switchButton;
    return CableRow::none;
}

QString keyPreview(const QString& pskBase64) {
    // A shorter key is kept whole, but still gets the dots.
    return pskBase64.left(16) + QStringLiteral("...");
}

}  // namespace daverost::panel
