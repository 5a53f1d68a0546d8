/*
 * Reads the kernel's mount table line by line into entries, from which the path list and the
 * exact-match lookup are both derived. Each call reads the table afresh, so an answer holds only
 * for that moment.
 */
#include "drive/MountTable.h"

#include <fstream>
#include <sstream>

namespace daverost {

namespace {

std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
        // The first digit stops at 3 so that the value fits one byte: \377 is 255. A backslash
        // without three such digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] <= '3' && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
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

std::vector<MountTable::Entry> MountTable::entries(const std::filesystem::path& source) {
    std::vector<Entry> found;
    std::ifstream in(source);
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root mount-point options [optional fields] - type source ...
        std::istringstream fields(line);
        std::string parent, device, root, mountPoint, field;
        Entry entry;
        if (!(fields >> entry.id >> parent >> device >> root >> mountPoint)) continue;
        // Decoded only after the line was split, since a decoded space would have cut the path in
        // two.
        entry.point = unescape(mountPoint);
        // The number of optional fields varies, so the lone "-" is the only sure sign of where
        // they end.
        while (fields >> field && field != "-") {
        }
        std::string type, mountSource;
        if (fields >> type >> mountSource) entry.source = unescape(mountSource);
        found.push_back(std::move(entry));
    }
    return found;
}

std::vector<std::string> MountTable::mountPoints(const std::filesystem::path& source) {
    std::vector<std::string> points;
    for (auto& entry : entries(source)) points.push_back(std::move(entry.point));
    return points;
}

bool MountTable::isPathMountedInSystem(const std::string& path) {
    for (const auto& point : mountPoints())
        if (point == path) return true;
    return false;
}

}  // namespace daverost
