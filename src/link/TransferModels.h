#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "link/DeviceModels.h"
#include "platform/Uuid.h"

namespace daverost {

enum class TransferDirection { toPhone, toMac };
enum class TransferState { inProgress, completed, cancelled, failed };

// One file transfer of the transfer list.
struct TransferTaskItem {
    Uuid id;
    std::string fileName;
    TransferDirection direction = TransferDirection::toPhone;
    std::int64_t totalBytes = 0;
    std::int64_t transferredBytes = 0;
    TransferState status = TransferState::inProgress;
    std::string transport;  // "USB-C" or "Wi-Fi"
    TimePoint date{};
    std::optional<std::filesystem::path> localURL;

    // transferred/total capped at 1 when the size is known; else 1 once completed, 0 before.
    double progress() const {
        if (totalBytes > 0) {
            const double fraction = static_cast<double>(transferredBytes) / static_cast<double>(totalBytes);
            return fraction < 1.0 ? fraction : 1.0;
        }
        return status == TransferState::completed ? 1.0 : 0.0;
    }
};

}  // namespace daverost
