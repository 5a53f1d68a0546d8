#include "platform/qt/LiteralText.h"

#include <QTextDocument>

namespace daverost::platform {

QString literalToolTip(const QString& text) {
    // A tooltip that looks like markup is drawn as markup; escaped inside a rich-text one, it
    // reads as written.
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString literalMenuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString literalWindowTitle(const QString& text) {
    // Qt drops or replaces each lone "[*]" of a title and shows "[*][*]" as one "[*]".
    QString escaped = text;
    return escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

}  // namespace daverost::platform
