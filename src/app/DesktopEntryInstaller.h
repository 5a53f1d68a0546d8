#pragma once

#include <filesystem>
#include <string>

namespace daverost {

// The desktop entry with the send-files action, for this user: written to
// $XDG_DATA_HOME/applications/daverost.desktop and pointing at `executable`, so the file
// manager's "send to Daverost" works however the program was started. Rewritten only when it
// differs. False when it can't be written.
bool installDesktopEntry(const std::filesystem::path& executable);

// The entry's text for `executable`.
std::string desktopEntryText(const std::filesystem::path& executable);

// `path` as one argument of an Exec key: quoted, with the characters the quoting reserves escaped,
// then escaped again as a string value.
std::string desktopExecArgument(const std::string& path);

}  // namespace daverost
