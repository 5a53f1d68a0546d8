#pragma once

#include <string>

namespace daverost::platform {

// Plays a freedesktop sound-theme event ("camera-shutter", "complete") on a thread of its own;
// returns at once. Silent where no sound server or device answers.
void playSystemSound(const std::string& eventId);

}  // namespace daverost::platform
