#pragma once

#include <optional>

#include "sync/PhoneEndpoint.h"

namespace daverost {

class AppState;

// The active phone's API as the state's own requests reach it: 127.0.0.1 and the cable's
// forwarded port while the USB tunnel is up, else the phone's address and port; always with the
// active phone's token. Nothing without an active phone. Main thread.
std::optional<sync::PhoneEndpoint> activePhoneEndpoint(const AppState& state);

}  // namespace daverost
