#include "drive/MountTable.h"

#include <fstream>
#include <sstream>

namespace daverost {

namespace {

std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out += static_cast<char>(value);
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> MountTable::mountPoints(const std::filesystem::path& source) {
    std::vector<std::string> points;
    std::ifstream in(source);
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (fields >> id >> parent >> device >> root >> mountPoint) points.push_back(unescape(mountPoint));
    }
    return points;
}

bool MountTable::isPathMountedInSystem(const std::string& path) {
    for (const auto& point : mountPoints())
        if (point == path) return true;
    return false;
}

}  // namespace daverost
