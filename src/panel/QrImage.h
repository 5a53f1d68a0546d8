#pragma once

#include <QImage>
#include <QString>

#include "platform/QrCode.h"

namespace daverost::panel {

// The text's UTF-8 bytes as a QR code, black on white, `scale` pixels per module with a quiet
// zone of `border` modules; null when the text doesn't fit.
QImage qrImage(const QString& text, platform::QrCode::Correction correction, int scale, int border = 1);

}  // namespace daverost::panel
