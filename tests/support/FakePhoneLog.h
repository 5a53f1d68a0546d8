#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace daverost::testing {

// The requests a fake phone logged (JSON lines, event "request"), once there are `count` of
// them or the time is up, whichever comes first.
std::vector<nlohmann::json> waitForLoggedRequests(const std::filesystem::path& log, std::size_t count,
                                                  std::chrono::milliseconds timeout);

}  // namespace daverost::testing
