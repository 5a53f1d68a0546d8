/*
 * Builds transfer list entries for tests, with the total size given before the bytes done: 100, 40
 * stands for 40 of 100 bytes. Fields not set here keep their defaults.
 */
#pragma once

#include <cstdint>
#include <string>

#include "link/TransferModels.h"

namespace daverost::testing {

// One entry of the transfer list, over Wi-Fi.
inline TransferTaskItem transfer(const std::string& name, TransferState status, std::int64_t total = 0,
                                 std::int64_t done = 0,
                                 TransferDirection direction = TransferDirection::toMac) {
    TransferTaskItem item;
    item.fileName = name;
    item.status = status;
    item.totalBytes = total;
    item.transferredBytes = done;
    item.direction = direction;
    item.transport = "Wi-Fi";
    return item;
}

}  // namespace daverost::testing
