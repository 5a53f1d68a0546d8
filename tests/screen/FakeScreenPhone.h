#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"

namespace daverost::testing {

// A fake phone command (`fakephone screen …` or `fakephone serve …`) that reports its port on the
// first line and logs JSON lines to a file; stopped by its id when the test ends.
class FakePhoneProcess {
  public:
    FakePhoneProcess(std::vector<std::string> arguments, const std::filesystem::path& log);
    int port() const { return port_; }
    std::vector<nlohmann::json> entries(const std::string& event = "") const;
    // The entries (of that event) once at least `count` exist, or what is there after the time-out.
    std::vector<nlohmann::json> waitFor(std::size_t count, const std::string& event = "",
                                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  private:
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

}  // namespace daverost::testing
