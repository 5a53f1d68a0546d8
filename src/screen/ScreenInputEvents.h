#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace daverost {

// The input events the phone screen stream carries back to the phone, one JSON object per line.
// Points are normalised to the picture (0…1, origin top-left).
namespace screeninput {

nlohmann::json tap(double x, double y);
nlohmann::json drag(double x1, double y1, double x2, double y2, int duration);
nlohmann::json scroll(double x, double y, double dy);
nlohmann::json text(const std::string& text);
nlohmann::json key(const std::string& name);
nlohmann::json action(const std::string& name);

// The compact JSON and a line feed; nothing when the event can't be serialised (text that is not
// valid UTF-8).
std::optional<std::string> line(const nlohmann::json& event);

}  // namespace screeninput
}  // namespace daverost
