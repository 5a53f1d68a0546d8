#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/ScopedVariable.h"

namespace daverost::testing {

// An `xdg-open` alone on PATH for its life: it notes each argument it is given, one a line, runs
// `then` (a shell line: "exit 3" for an opener that found no handler), and exits 0 otherwise.
class OpenerStandIn {
  public:
    OpenerStandIn(const std::filesystem::path& folder, const std::string& then = "exit 0");

    std::vector<std::string> requests() const;

  private:
    std::filesystem::path bin_;
    std::filesystem::path log_;
    ScopedVariable path_;
};

}  // namespace daverost::testing
