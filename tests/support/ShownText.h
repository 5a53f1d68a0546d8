#pragma once

#include <QLabel>
#include <QTextDocument>

namespace daverost::testing {

// What a reader sees of a text that Qt takes for markup when it looks like it (a label in the
// automatic format, a tooltip).
inline QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel& label) {
    return shownText(label.text(), label.textFormat());
}

}  // namespace daverost::testing
