#pragma once

#include "platform/ScreenInfo.h"

namespace daverost::platform {

// QGuiApplication's primary screen (else the first one): its geometry in device-independent
// pixels and its device pixel ratio. Linux screens have no notch, so the top inset is 0.
class QtScreenInfo : public ScreenInfo {
  public:
    std::optional<ScreenMetrics> mainScreen() const override;
};

}  // namespace daverost::platform
