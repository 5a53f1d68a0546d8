#pragma once

#include <string>

namespace daverost {

// The outcome of opening a phone window, with the text shown to the user (a failure in a
// modal alert).
struct VirtualDesktopResult {
    enum class Kind { success, failure };
    Kind kind = Kind::failure;
    std::string text;

    static VirtualDesktopResult success(std::string text) { return {Kind::success, std::move(text)}; }
    static VirtualDesktopResult failure(std::string text) { return {Kind::failure, std::move(text)}; }
    bool isSuccess() const { return kind == Kind::success; }
    bool operator==(const VirtualDesktopResult&) const = default;
};

}  // namespace daverost
