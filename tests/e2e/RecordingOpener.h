#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace daverost::testing {

// The session's own opener of folders, files and links: an `xdg-open` first on the session's PATH,
// and the default application of the types the app opens in the session's mimeapps.list (for
// anything that asks the desktop's MIME defaults instead). It opens nothing and notes each
// request, so the machine's file manager or browser never starts under a test.
class RecordingOpener {
  public:
    // Installs it in the home; XDG_CONFIG_HOME and XDG_DATA_HOME are the home's .config and
    // .local/share.
    explicit RecordingOpener(const std::filesystem::path& home);

    // The folder to put first on the session's PATH.
    const std::filesystem::path& binFolder() const { return bin_; }
    // What it was asked to open, oldest first: a file URL as its local path, anything else as given.
    std::vector<std::string> requests() const;

  private:
    std::filesystem::path bin_;
    std::filesystem::path log_;
};

}  // namespace daverost::testing
