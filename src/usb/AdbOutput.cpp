/*
 * Turns the bytes adb prints into trimmed text and device entries, and quotes text for the phone's
 * shell. The functions keep no state and work on text alone, without running adb.
 */
#include "usb/AdbOutput.h"

#include "platform/AsciiText.h"

namespace daverost::adb {

std::string trimmed(std::string_view text) {
    return std::string(platform::trimmedAsciiWhitespace(text));
}

std::string lowercased(std::string_view text) {
    return platform::asciiLowercased(text);
}

std::string decodeOutput(const Bytes& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return isValidUtf8(text) ? trimmed(text) : std::string();
}

bool isWifiSerial(std::string_view serial) {
    return serial.find(':') != std::string_view::npos || serial.find("._tcp") != std::string_view::npos;
}

std::vector<DeviceEntry> parseDevices(std::string_view output) {
    std::vector<DeviceEntry> entries;
    std::size_t start = 0;
    // The comparison includes the end so that a last line without a line break is still read;
    // start then becomes size + 1 and the loop stops.
    while (start <= output.size()) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string line = trimmed(output.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.starts_with("List of devices") || line.starts_with("*")) continue;
        std::vector<std::string> pieces;
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
            std::size_t wordEnd = at;
            while (wordEnd < line.size() && line[wordEnd] != ' ' && line[wordEnd] != '\t') ++wordEnd;
            if (wordEnd > at) pieces.push_back(line.substr(at, wordEnd - at));
            at = wordEnd;
        }
        // A serial without a state is no usable entry. Words after the second are dropped.
        if (pieces.size() < 2) continue;
        entries.push_back({pieces[0], pieces[1]});
    }
    return entries;
}

std::string quotedForDeviceShell(std::string_view text) {
    std::string result = "'";
    for (char c : text) {
        // A quote can't be escaped inside single quotes, so the string is closed, an escaped quote
        // added and the string reopened: it's becomes 'it'\''s'. Empty text gives '', still one
        // word.
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    result += "'";
    return result;
}

}  // namespace daverost::adb
