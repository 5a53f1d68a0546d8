/*
 * Creates a uniquely named folder, points the home variables into it and deletes it at the end;
 * also finds the source and build folders from the environment.
 */
#include "support/TemporaryHome.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/Defaults.h"

namespace daverost::testing {

namespace fs = std::filesystem;

TemporaryHome::TemporaryHome() {
    std::string pattern = (fs::temp_directory_path() / "daverost-test-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so the pattern must be writable and afterwards
    // holds the real name.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / ".config");
    fs::create_directories(root_ / ".local" / "share");
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / ".local" / "share").c_str(), 1);
    platform::Defaults::useFileForStandard({});
}

TemporaryHome::~TemporaryHome() {
    platform::Defaults::useFileForStandard({});
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path sourceDirectory() {
    const char* value = std::getenv("DAVEROST_SOURCE_DIR");
    return value ? fs::path(value) : fs::current_path();
}

fs::path binaryDirectory() {
    const char* value = std::getenv("DAVEROST_BINARY_DIR");
    return value ? fs::path(value) : fs::current_path();
}

}  // namespace daverost::testing
