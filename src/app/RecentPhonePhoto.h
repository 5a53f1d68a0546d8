#pragma once

#include <string>

#include "link/VirtualAppTask.h"
#include "platform/Uuid.h"

namespace daverost {

// One entry of the phone's recent-photos strip.
struct RecentPhonePhoto {
    Uuid id;
    std::string name;
    std::string webPath;
    ImageData thumbnail;  // null until loaded
};

}  // namespace daverost
