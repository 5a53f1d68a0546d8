#pragma once

#include <optional>
#include <string>

namespace daverost {

// The text with white space and line breaks trimmed from both ends.
std::string trimmedText(const std::string& text);

// A phone number in a text: at most 24 characters once trimmed, only "+", digits, spaces,
// parentheses and hyphens, and 7 to 15 digits; the digits and plus signs in their order.
std::optional<std::string> extractPhoneNumber(const std::string& text);

// What the clipboard text (trimmed, not empty) asks the phone to open, and the line shown when it
// did: a link as it is, a number as a "tel:" link, anything else as a web-maps search.
struct ClipboardTarget {
    std::string url;
    std::string successText;
};
ClipboardTarget clipboardTarget(const std::string& trimmed);

// Whether the hand-off hot key sends the clipboard text: a link or a phone number, not an address.
bool isHandoffClipboardText(const std::string& text);

}  // namespace daverost
