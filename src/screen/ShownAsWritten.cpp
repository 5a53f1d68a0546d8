/*
 * Both functions return text that Qt displays literally: one doubles ampersands, the other escapes
 * markup inside an explicit rich-text wrapper.
 */
#include "screen/ShownAsWritten.h"

namespace daverost {

QString withoutMnemonic(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString plainToolTip(const QString& text) {
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

}  // namespace daverost
