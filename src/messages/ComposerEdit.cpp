/*
 * Keeps a plain text field as tall as its wrapped text. Edits and resizes both lead to fitHeight,
 * which counts the laid-out lines and fixes the widget's height, while the key handler turns a
 * plain Return into the submitted signal.
 */
#include "messages/ComposerEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace daverost {

ComposerEdit::ComposerEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setPlaceholderText(QStringLiteral("Wiadomość SMS..."));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerEdit::fitHeight);
    fitHeight();
}

void ComposerEdit::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Alt+Return goes on to the base class as Shift+Return does. Returning early keeps a
    // submitting Return out of the text.
    if (isReturn && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width can rewrap the text and change the line count without any edit.
    fitHeight();
}

void ComposerEdit::fitHeight() {
    // Wrapped lines count: each block's layout knows how many lines it took.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    visibleLines_ = std::clamp(lines, 1, maxVisibleLines);
    // Six wrapped lines clamp to 4: four line spacings, 2 * 2 for the document margin, the
    // widget's own margins and 2 more.
    const int height = visibleLines_ * fontMetrics().lineSpacing() +
                       2 * static_cast<int>(document()->documentMargin()) + contentsMargins().top() +
                       contentsMargins().bottom() + 2;
    // Fixing the height causes a resize event that leads back here; the comparison ends that loop.
    if (this->height() != height) setFixedHeight(height);
}

}  // namespace daverost
