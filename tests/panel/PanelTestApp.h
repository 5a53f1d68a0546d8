#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "link/DeviceModels.h"
#include "support/KeyEvents.h"
#include "support/TemporaryHome.h"
#include "support/TestApplication.h"

namespace daverost::testing {

inline QApplication& panelTestApp() {
    return testApplication("panel_tests");
}

// Where screenshots are kept as artifacts: <build>/artifacts/panel.
inline std::filesystem::path artifactPath(const std::string& name) {
    const auto folder = std::filesystem::path(DAVEROST_BINARY_DIR_PATH) / "artifacts" / "panel";
    std::filesystem::create_directories(folder);
    return folder / name;
}

// A phone on Wi-Fi with battery, signal and carrier, as the panel shows one.
inline DiscoveredDevice panelTestPhone(const std::string& id, const std::string& name) {
    DiscoveredDevice device;
    device.id = id;
    device.name = name;
    device.ipAddress = "192.168.1.44";
    device.port = 8080;
    device.batteryPct = 85;
    device.signalLevel = 3;
    device.carrierName = "Orange";
    return device;
}

// Decodes the QR codes in an image file with zbarimg; the texts, one per line.
std::string decodeQrCodes(const std::filesystem::path& image);

}  // namespace daverost::testing
