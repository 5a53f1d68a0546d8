/*
 * Turns a file name sent by the phone into one that can be stored in a folder, and creates the
 * file without overwriting anything. The name is reduced to its last path component, stripped of
 * characters that hide or mislead, and cut to a length in characters and in bytes. Creation then
 * tries that name and numbered variants of it until one is free, and returns the open descriptor
 * with the path, so the chosen name is already claimed when the caller gets it.
 */
#include "sync/ReceivedFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Utf8.h"
#include "sync/TextRules.h"

namespace daverost::sync {

namespace {

constexpr std::size_t maxNameCharacters = 200;
// Numbers run from 0, the plain name, up to this one, so at most 100,001 names are tried.
constexpr unsigned maxClashNumber = 100000;

// Marks that join the character before them into one user-perceived character.
bool isExtending(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0100 && c <= 0xE01EF);
}

// The text cut to its first `limit` user-perceived characters (approximated as a code point
// with the combining marks and joiners that follow it).
std::string cutCharacters(const std::string& text, std::size_t limit) {
    std::size_t count = 0;
    bool joinNext = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = platform::nextCodePoint(text, i);
        // A code point after a joiner belongs to the same character, so two emoji linked by U+200D
        // count as one.
        if (isExtending(c) || joinNext) {
            joinNext = c == 0x200D;
            continue;
        }
        // Stops only where a further character begins, so marks belonging to the last kept one
        // stay with it.
        if (count == limit) return text.substr(0, start);
        ++count;
    }
    return text;
}

// The last component of the name read as a path; trailing slashes are ignored.
std::string lastPathComponent(const std::string& name) {
    // "a/b//" gives "b", while a name of slashes alone gives "/", which cleanPhoneFileName later
    // turns into "-".
    std::size_t end = name.size();
    while (end > 1 && name[end - 1] == '/') --end;
    const std::string trimmed = name.substr(0, end);
    if (trimmed == "/") return trimmed;
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// Marks that reorder or hide text around them: "\u202Egpj.exe" shows as "exe.jpg".
bool isDirectionalMark(char32_t c) {
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string cleanPhoneFileName(const std::string& name) {
    // Decoding first replaces broken bytes, so the loop below works on valid UTF-8.
    const std::string text = platform::decodeUtf8Lossy(name);
    std::string cleaned;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = platform::nextCodePoint(text, i);
        if (platform::isControlCharacter(c, platform::ControlCharacters::withC1AndLineSeparators) ||
            isDirectionalMark(c))
            continue;
        platform::appendCodePoint(cleaned, c == '/' || c == '\\' ? U'-' : c);
    }
    // Spaces go before dots, otherwise the dot in " .profile" would be shielded by the space. A
    // name made only of dots becomes empty, which rules out "." and "..".
    std::string result = trimWhitespaceAndNewlines(cleaned);
    const auto firstNonDot = result.find_first_not_of('.');
    result = firstNonDot == std::string::npos ? std::string() : result.substr(firstNonDot);
    // Both limits are needed: 200 characters of several bytes each can exceed the byte limit.
    return platform::utf8Prefix(cutCharacters(result, maxNameCharacters), maxFileNameBytes);
}

// "../../notes.txt" gives "notes.txt". For ".." nothing is left, so the time supplies a name such
// as "plik_1000".
std::string safeReceivedFileName(const std::string& requested, std::int64_t unixSeconds) {
    const std::string name = cleanPhoneFileName(lastPathComponent(platform::decodeUtf8Lossy(requested)));
    return name.empty() ? "plik_" + std::to_string(unixSeconds) : name;
}

// With n = 2, "photo.tar.gz" becomes "photo.tar (2).gz": only the part from the last dot counts as
// the extension.
std::string clashName(const std::string& safeName, unsigned n) {
    std::string base = safeName;
    std::string extension;
    const auto dot = safeName.rfind('.');
    // A dot at the very start or end does not begin an extension, so "name." becomes "name. (1)".
    if (dot != std::string::npos && dot > 0 && dot + 1 < safeName.size()) {
        base = safeName.substr(0, dot);
        extension = safeName.substr(dot);  // with its dot
    }
    const std::string suffix = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
    if (base.size() + suffix.size() + extension.size() > maxFileNameBytes) {
        // Strictly less, so at least one byte is left for the base. The base is what gets
        // shortened, which keeps the number and the file type intact.
        if (suffix.size() + extension.size() < maxFileNameBytes) {
            base = platform::utf8Prefix(base, maxFileNameBytes - suffix.size() - extension.size());
        } else {
            // An absurdly long extension: keep the start of the whole name instead.
            base = platform::utf8Prefix(safeName, maxFileNameBytes - suffix.size());
            extension.clear();
        }
    }
    return base + suffix + extension;
}

std::optional<CreatedFile> createReceivedFile(const std::filesystem::path& folder,
                                              const std::string& safeName) {
    std::error_code ignored;
    // The error can be ignored because the open below fails if the folder is not there.
    std::filesystem::create_directories(folder, ignored);
    // Each attempt is made relative to this descriptor, so all of them land in the same directory
    // even if its path is renamed meanwhile.
    platform::UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return std::nullopt;
    for (unsigned n = 0; n <= maxClashNumber; ++n) {
        const std::string name = clashName(safeName, n);
        // Only a bare name may reach openat, where a slash or ".." would lead out of the folder.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return std::nullopt;
        // O_EXCL makes the existence test and the creation one step, so two receivers cannot both
        // get the same name. A symbolic link at that name counts as taken and is not followed.
        const int fd = ::openat(directory.get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return CreatedFile{platform::UniqueFd(fd), folder / name};
        // Only a taken name is worth another number; a full disk or a missing permission would
        // fail the same way each time.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace daverost::sync
