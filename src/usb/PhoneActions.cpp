/*
 * Runs single adb commands against one phone and reports how each went. Every action finds adb
 * first, then a target serial through the resolver it was given; the screenshot takes the address
 * from its caller, the others use the saved one. Links and numbers are checked before adb is
 * looked for, because they end up inside a shell line on the phone. The three actions that start
 * something wake the screen first.
 */
#include "usb/PhoneActions.h"
#include "platform/Defaults.h"
#include "platform/PercentEncoding.h"
#include "platform/Subprocess.h"
#include "usb/AdbOutput.h"

namespace daverost {

namespace {

const char* const wakeLine = "input keyevent KEYCODE_WAKEUP";
// Output shorter than this counts as a failed capture, even with exit code 0.
constexpr std::size_t smallestScreenshot = 65;

// The activity manager can print an error and still exit with 0, so the text is searched too. It
// is lowered first, so "Error:" is found.
bool acceptedByDevice(const AdbRunner::Result& result) {
    return result.exitCode == 0 && adb::lowercased(result.output).find("error:") == std::string::npos;
}

}  // namespace

bool PhoneActions::isOpenableWebUrl(const std::string& url) {
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = std::string_view(url).substr(7);
    else if (url.starts_with("https://"))
        rest = std::string_view(url).substr(8);
    else
        return false;
    // The characters a URL may hold as written (RFC 3986), "%" only before two hex digits.
    if (!platform::isPercentEncodedText(rest, platform::uriMarks)) return false;
    // The authority must name a host.
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" ends the user part: "me@host" leaves "host", and "me@" leaves nothing and is
    // refused.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    if (authority.empty()) return false;
    // An IPv6 host is in brackets and full of colons, so it is not cut at one. Otherwise the port
    // goes: "host:80" gives "host", and ":80" gives an empty host.
    const auto host = authority.front() == '[' ? authority : authority.substr(0, authority.find(':'));
    return !host.empty();
}

// The path is written as soon as adb is found, even if no serial follows; callers use it only with
// a serial.
std::optional<std::string> PhoneActions::resolveSavedTarget(std::string* adbPath) const {
    const auto found = adb_.findAdbPath();
    if (!found) return std::nullopt;
    *adbPath = *found;
    const auto savedIp = platform::Defaults::standard().string("daverost_last_phone_ip");
    return resolveTarget_(*found, savedIp).serial;
}

PhoneActions::Screenshot PhoneActions::capturePhoneScreenshot(
    const std::optional<std::string>& deviceIp) const {
    const auto adbPath = adb_.findAdbPath();
    if (!adbPath) return {std::nullopt, "", "Brak wbudowanego komponentu ADB"};
    const auto target = resolveTarget_(*adbPath, deviceIp);
    if (!target.serial)
        return {std::nullopt, "", target.error.value_or("Brak połączenia z telefonem (USB-C ani Wi-Fi ADB)")};
    const std::string transport = adb::isWifiSerial(*target.serial) ? "Wi-Fi" : "USB-C";

    // Raw image bytes: standard output alone, read whole before the wait, bounded like every run.
    platform::ProcessOptions options;
    // An adb message on the error stream must not mix with the image bytes.
    options.error = platform::ProcessOptions::Error::null;
    const auto run = platform::runProcess(*adbPath, {"-s", *target.serial, "exec-out", "screencap", "-p"},
                                          adb_.timeout(), options);
    // The transport is filled in on failure too, once a target is known.
    if (run.launched && !run.timedOut && run.exitCode == 0 && run.output.size() >= smallestScreenshot)
        return {run.output, transport, std::nullopt};
    return {std::nullopt, transport, "Nie udało się wykonać zrzutu ekranu telefonu"};
}

bool PhoneActions::openUrlOnPhone(const std::string& url) const {
    const auto link = adb::trimmed(url);
    if (!isOpenableWebUrl(link)) return false;
    std::string adbPath;
    const auto serial = resolveSavedTarget(&adbPath);
    if (!serial) return false;
    // The result is ignored: a failed wake does not stop the link from being opened.
    adb_.run(adbPath, {"-s", *serial, "shell", wakeLine});
    // The link is quoted because an "&" between query parameters would end the command in the
    // phone's shell.
    const auto opened =
        adb_.run(adbPath, {"-s", *serial, "shell",
                           "am start -a android.intent.action.VIEW -d " + adb::quotedForDeviceShell(link)});
    return acceptedByDevice(opened);
}

bool PhoneActions::launchPhoneCamera() const {
    std::string adbPath;
    const auto serial = resolveSavedTarget(&adbPath);
    if (!serial) return false;
    adb_.run(adbPath, {"-s", *serial, "shell", wakeLine});
    return adb_.run(adbPath, {"-s", *serial, "shell", "am start -a android.media.action.STILL_IMAGE_CAMERA"})
               .exitCode == 0;
}

bool PhoneActions::dialPhoneNumber(const std::string& text) const {
    const auto number = sanitizeDialNumber(text);
    if (!number) return false;
    std::string adbPath;
    const auto serial = resolveSavedTarget(&adbPath);
    if (!serial) return false;
    adb_.run(adbPath, {"-s", *serial, "shell", wakeLine});
    // Plain single quotes are enough, since the number holds nothing but digits and a leading "+".
    return acceptedByDevice(adb_.run(
        adbPath,
        {"-s", *serial, "shell", "am start -a android.intent.action.CALL -d 'tel:" + *number + "'"}));
}

std::optional<std::string> PhoneActions::sanitizeDialNumber(const std::string& text) {
    const auto number = adb::trimmed(text);
    // Refused, not stripped: dropping the marks would turn the service code "*123#" into a call to
    // 123.
    if (number.find_first_of("*#") != std::string::npos) return std::nullopt;
    // Only ASCII digits and "+" survive: the number goes into the phone's shell line.
    std::string kept;
    for (char c : number)
        if ((c >= '0' && c <= '9') || c == '+') kept += c;
    if (kept.size() < 3 || kept.size() > 24) return std::nullopt;
    // A "+" is allowed only in front: "+48 600-100-200" becomes "+48600100200", while "123+45" is
    // refused.
    if (kept.find('+', 1) != std::string::npos) return std::nullopt;
    return kept;
}

}  // namespace daverost
