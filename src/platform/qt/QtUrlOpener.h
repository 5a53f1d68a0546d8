#pragma once

#include "platform/UrlOpener.h"

namespace daverost::platform {

// QDesktopServices for links (it runs xdg-open with an argument list, never a shell); the
// freedesktop FileManager1 service over the session bus to select a file, else its folder opened.
class QtUrlOpener : public UrlOpener {
  public:
    bool open(const std::string& url) override;
    bool reveal(const std::filesystem::path& file) override;
};

}  // namespace daverost::platform
