/*
 * Finds which mount an open handle is on by reading the handle's fdinfo file in /proc.
 */
#include "drive/MountIds.h"

#include <fstream>
#include <string>

namespace daverost::mountids {

std::optional<int> mountIdOf(int fd) {
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("mnt_id:")) continue;
        try {
            // stoi skips the blank after the colon; text without a number throws.
            return std::stoi(line.substr(7));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace daverost::mountids
