#include "app/PhotoFileName.h"

#include "platform/Utf8.h"
#include "sync/ReceivedFileName.h"

namespace daverost {

std::string photoFileName(const std::string& phoneName) {
    const auto slash = phoneName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? phoneName : phoneName.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.size() > sync::maxFileNameBytes ||
        !platform::isValidUtf8(name) ||
        platform::hasControlCharacters(name, platform::ControlCharacters::withC1AndLineSeparators))
        return "photo.jpg";
    return name;
}

}  // namespace daverost
