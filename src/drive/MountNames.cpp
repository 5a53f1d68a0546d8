/*
 * Turns a phone's name into the names a mount needs: a folder name, a URL prefix and a local host
 * name. The raw device name goes to volumeName and makeLocalDomain, while the other two functions
 * take a volume name.
 */
#include "drive/MountNames.h"

#include <locale.h>
#include <wctype.h>

#include "platform/PercentEncoding.h"
#include "platform/Utf8.h"

namespace daverost::mountnames {

namespace {

constexpr std::size_t maxNameBytes = 255;

bool isLetterOrDigit(char32_t code) {
    // Made once and kept for the life of the process; if it can't be made, only ASCII letters and
    // digits count.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (code < 0x80)
        return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    return utf8 && iswalnum_l(static_cast<wint_t>(code), utf8);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` can't loop
    // forever. One pass may therefore leave new matches: "----" becomes "--", which is why
    // makeLocalDomain repeats the call for "--".
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string volumeName(const std::string& deviceName) {
    std::string name = deviceName;
    for (char& c : name)
        if (c == '/' || c == ':') c = '-';
    // The length limit counts bytes, not characters, so accented names reach it sooner.
    if (!platform::isValidUtf8(name) || name.empty() || name == "." || name == ".." ||
        name.size() > maxNameBytes ||
        platform::hasControlCharacters(name, platform::ControlCharacters::withC1AndLineSeparators))
        return safeVolumeName;
    return name;
}

std::string mountPrefix(const std::string& volume) {
    if (!platform::isValidUtf8(volume)) return "/Android";
    return "/" + platform::percentEncode(volume, platform::pathMarks);
}

std::string makeLocalDomain(const std::string& deviceName) {
    std::string text = deviceName;
    // These replacements must come before the filter below, which would drop the characters:
    // "Pixel_8+ Max" ends as "Pixel-8-Plus-Max.local".
    replaceAll(text, "+", "-Plus");
    replaceAll(text, " ", "-");
    replaceAll(text, "_", "-");
    std::string kept;
    if (const auto codes = platform::codePoints(text)) {
        for (const char32_t code : *codes)
            if (code == '-' || isLetterOrDigit(code)) platform::appendCodePoint(kept, code);
    }
    while (kept.find("--") != std::string::npos) replaceAll(kept, "--", "-");
    const std::size_t first = kept.find_first_not_of('-');
    kept = first == std::string::npos ? std::string()
                                      : kept.substr(first, kept.find_last_not_of('-') - first + 1);
    if (kept.empty()) kept = "Telefon-Android";
    return kept + ".local";
}

std::filesystem::path fallbackMountPoint(const std::filesystem::path& home, const std::string& volume) {
    // An absolute right-hand path would replace `home` altogether, so `volume` must hold no
    // leading "/".
    return home / "Daverost" / volume;
}

}  // namespace daverost::mountnames
