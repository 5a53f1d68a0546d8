#include "usb/AndroidNameRules.h"

namespace daverost {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Any byte outside ASCII fails the character test, so counting bytes equals counting
// characters for every name that can pass.
bool isValidAndroidPackageName(std::string_view name) {
    if (name.size() < 2 || name.size() > 128) return false;
    for (char c : name) {
        if (!isAsciiAlnum(c) && c != '_' && c != '.') return false;
    }
    return true;
}

bool isValidAndroidComponent(std::string_view component) {
    if (component.size() < 3 || component.size() > 200) return false;
    if (component.find('/') == std::string_view::npos) return false;
    for (char c : component) {
        if (!isAsciiAlnum(c) && c != '_' && c != '.' && c != '$' && c != '/') return false;
    }
    return true;
}

}  // namespace daverost
