/*
 * Builds the input events as JSON objects and turns them into lines. The builders store values as
 * given, without range checks; text that can't be encoded is caught only in line().
 */
#include "screen/ScreenInputEvents.h"

namespace daverost::screeninput {

nlohmann::json tap(double x, double y) {
    return {{"type", "tap"}, {"x", x}, {"y", y}};
}

nlohmann::json drag(double x1, double y1, double x2, double y2, int duration) {
    return {{"type", "drag"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"duration", duration}};
}

nlohmann::json scroll(double x, double y, double dy) {
    return {{"type", "scroll"}, {"x", x}, {"y", y}, {"dy", dy}};
}

nlohmann::json text(const std::string& value) {
    return {{"type", "text"}, {"text", value}};
}

nlohmann::json key(const std::string& name) {
    return {{"type", "key"}, {"key", name}};
}

nlohmann::json action(const std::string& name) {
    return {{"type", "action"}, {"name", name}};
}

std::optional<std::string> line(const nlohmann::json& event) {
    try {
        // dump() escapes line feeds inside strings, so the text "a\nb" still makes a single line.
        return event.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace daverost::screeninput
