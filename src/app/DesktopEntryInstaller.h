#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace daverost {

// What the program writes for this user at each start, pointing at `executable` so it works
// however the program was started: its desktop entry daverost.desktop with the send-files action,
// and "Wyślij przez Daverost" in the file managers' own action folders. None of them is a handler
// of any file type, so opening a file never runs it; the send entry that earlier versions listed
// for file types, and its lines in mimeinfo.cache, are removed. Each file is rewritten only when
// it differs. False when one can't be written.
bool installDesktopEntry(const std::filesystem::path& executable);

struct DesktopFile {
    std::filesystem::path path;
    std::string text;
    mode_t mode;
};

// The files installDesktopEntry writes for `executable`, under the XDG data and config folders.
std::vector<DesktopFile> desktopFiles(const std::filesystem::path& executable);

// The desktop entry's text for `executable`.
std::string desktopEntryText(const std::filesystem::path& executable);

// A mimeinfo.cache's text without `desktopId` among the handlers of any type; a type left with
// none is dropped. Every other byte stays as it was; a line may end in "\n" or "\r\n".
std::string mimeCacheWithoutHandler(const std::string& cache, const std::string& desktopId);

// `path` as one argument of an Exec key: quoted, with the characters the quoting reserves escaped,
// then escaped again as a string value.
std::string desktopExecArgument(const std::string& path);

}  // namespace daverost
