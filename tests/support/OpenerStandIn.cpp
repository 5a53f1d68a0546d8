/*
 * Writes a shell script that logs its arguments, makes its folder the whole PATH, and reads the
 * log back on request.
 */
#include "support/OpenerStandIn.h"

#include <sys/stat.h>

#include <fstream>

namespace daverost::testing {

namespace {

std::filesystem::path madeFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

OpenerStandIn::OpenerStandIn(const std::filesystem::path& folder, const std::string& then)
    : bin_(madeFolder(folder / "opener-bin")),
      log_(folder / "opener-requests.txt"),
      path_("PATH", bin_.c_str()) {
    // With nothing else on PATH, the script relies on /bin/sh by full path and the shell's
    // built-in printf.
    const auto script = bin_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >> '"
                          << log_.string() << "'\n"
                          << then << "\n";
    ::chmod(script.c_str(), 0755);
}

std::vector<std::string> OpenerStandIn::requests() const {
    std::vector<std::string> requests;
    // Before the first call there is no log, and the result is empty.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) requests.push_back(line);
    return requests;
}

}  // namespace daverost::testing
