#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace daverost::bench {

// The numbers this program (`self`), run again in a fresh process with `argument`, printed on
// its standard output: what a first run costs is only seen in a process that has done nothing
// yet. `environment` ("NAME=value …") is set for it. Empty when it could not run or did not
// end well.
inline std::vector<double> freshRunNumbers(const std::string& self, const std::string& argument,
                                           const std::string& environment = {}) {
    const std::string command =
        (environment.empty() ? std::string() : "env " + environment + " ") + "'" + self + "' " + argument;
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return {};
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
    const int status = ::pclose(child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::vector<double> numbers;
    std::istringstream words(output);
    for (double number; words >> number;) numbers.push_back(number);
    return numbers;
}

}  // namespace daverost::bench
