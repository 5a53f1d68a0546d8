#pragma once

#include <filesystem>
#include <string>

namespace daverost::testing {

// A fresh home folder for one test: HOME and the XDG folders point into it for the test's
// life, and the standard settings are read from it. Removed afterwards.
class TemporaryHome {
  public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

  private:
    std::filesystem::path root_;
};

// The source and build folders, as CTest passes them.
std::filesystem::path sourceDirectory();
std::filesystem::path binaryDirectory();

}  // namespace daverost::testing
