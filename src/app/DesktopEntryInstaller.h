#pragma once

#include <filesystem>
#include <string>

namespace daverost {

// The desktop entries for this user, pointing at `executable` so they work however the program
// was started: daverost.desktop with the send-files action, and the hidden daverost-send.desktop
// that file managers offer on any file ("Wyślij przez Daverost"), listed for every file type in
// the folder's mimeinfo.cache, which is what the desktop's lookup reads. All in
// $XDG_DATA_HOME/applications, each rewritten only when it differs. False when one can't be
// written.
bool installDesktopEntry(const std::filesystem::path& executable);

// The entries' texts for `executable`.
std::string desktopEntryText(const std::filesystem::path& executable);
std::string sendEntryText(const std::filesystem::path& executable);

// A mimeinfo.cache's text with `desktopId` among the handlers of `mimeType`; every other line
// as it was.
std::string mimeCacheWithHandler(const std::string& cache, const std::string& mimeType,
                                 const std::string& desktopId);

// `path` as one argument of an Exec key: quoted, with the characters the quoting reserves escaped,
// then escaped again as a string value.
std::string desktopExecArgument(const std::string& path);

}  // namespace daverost
