#pragma once

#include "platform/UrlOpener.h"

namespace daverost::platform {

// xdg-open for links and files (with an argument list, never a shell), judged by how it ends; the
// freedesktop FileManager1 service over the session bus to select a file, else its folder opened.
class QtUrlOpener : public UrlOpener {
  public:
    void open(const std::string& url, Done done) override;
    void reveal(const std::filesystem::path& file, Done done) override;
};

}  // namespace daverost::platform
