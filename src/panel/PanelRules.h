#pragma once

#include <QString>

#include <cstdint>
#include <optional>

#include "panel/PanelStyle.h"

namespace daverost::panel {

// Height limit of the panel: the main screen's visible height less 36, kept within 540…780;
// 780 without a screen.
int panelHeightLimit(std::optional<double> visibleScreenHeight);

// A status line counts as an error when it contains "błąd" or "nie udało", in any case.
bool isErrorMessage(const QString& message);
// The symbol shown beside a status line.
QString statusIconName(const QString& message, bool isError);
// The status card's line: the latest message, or the upload's stand-in text while only a
// progress is set; nothing when the card is hidden.
std::optional<QString> systemStatusText(const std::optional<QString>& latestSystemMessage,
                                        std::optional<double> transferProgress);

struct StatusBadge {
    ColorRole dot;
    QString text;
};
StatusBadge statusBadge(bool isMounted, bool hasActiveDevice, bool isPaired);

// The header's device glyph: the cable phone while a cable is in use or seen.
QString headerGlyphSymbol(bool usbTunnelActive, bool usbConnected);

struct LinkLine {
    QString symbol;
    QString text;
};
LinkLine linkLine(bool usbTunnelActive, bool usbConnected);

QString batterySymbol(bool isCharging, std::int64_t batteryPct);
ColorRole batteryColor(std::int64_t batteryPct);
// Whether signal bar `bar` (1…4) is lit for a level.
bool signalBarLit(std::int64_t signalLevel, int bar);

// The switcher bar shows when more than one phone is discovered or paired.
bool showsDeviceSwitcher(std::size_t discoveredDevices, std::size_t pairedProfiles);

// The cable row of the device card.
enum class CableRow { hint, switchButton, none };
CableRow cableRow(bool hasHint, bool usbConnected, bool usbTunnelActive);

// The first 16 characters of the key's Base64 text and "...".
QString keyPreview(const QString& pskBase64);

}  // namespace daverost::panel
