/*
 * Drops the folder part of a phone's photo name, so "DCIM/a.jpg" is cleaned and saved as "a.jpg".
 */
#include "app/PhotoFileName.h"

#include "sync/ReceivedFileName.h"

namespace daverost {

std::string photoFileName(const std::string& phoneName) {
    const auto slash = phoneName.find_last_of("/\\");
    const std::string name =
        sync::cleanPhoneFileName(slash == std::string::npos ? phoneName : phoneName.substr(slash + 1));
    return name.empty() ? "photo.jpg" : name;
}

}  // namespace daverost
