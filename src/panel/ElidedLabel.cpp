/*
 * Wraps text into a limited number of lines and cuts the last one to fit. relayout() stores the
 * lines and the cut flag for the current width, and painting reads those stored lines. Changes of
 * text, line limit, font or size therefore have to pass through relayout(), and those that alter
 * the wanted size also call updateGeometry(). heightForWidth() uses the same line breaking for a
 * width that is merely being asked about, without touching what is stored.
 */
#include "panel/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

#include "platform/qt/LiteralText.h"

namespace daverost::panel {

namespace {

// One paragraph: line breaks and tabs from outside count as spaces.
QString flattened(const QString& text) {
    QString flat = text;
    // Replaced one for one, so the length stays the same and a carriage return with a line feed
    // becomes two spaces.
    for (QChar& c : flat) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return flat;
}

}  // namespace

// A limit of zero or less counts as one line. Height depends on width only when the text may wrap,
// so the size policy says so only for a limit above one.
ElidedLabel::ElidedLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
}

void ElidedLabel::setText(const QString& text) {
    const QString flat = flattened(text);
    if (flat == text_) return;
    text_ = flat;
    // Comes before updateGeometry(), because sizeHint() takes its height from the number of stored
    // lines.
    relayout();
    updateGeometry();
}

void ElidedLabel::setMaxLines(int maxLines) {
    maxLines = std::max(1, maxLines);
    if (maxLines == maxLines_) return;
    maxLines_ = maxLines;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(maxLines_ > 1);
    setSizePolicy(policy);
    relayout();
    updateGeometry();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Breaks the text at word boundaries, or inside a word too long for the line. Empty text or a
// width of zero or less gives no lines and counts as not cut.
QStringList ElidedLabel::layoutLines(int width, bool* elided) const {
    *elided = false;
    if (text_.isEmpty() || width <= 0) return {};
    const QFontMetrics metrics(font());
    QStringList lines;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // True when the line being made is the last one allowed: with a limit of 2, one line is
        // already stored. It takes all the remaining text, not just what the layout would put
        // there, so that the ellipsis stands for everything left out.
        if (lines.size() + 1 == maxLines_) {
            // The last line takes the rest of the text, cut to fit.
            const QString rest = text_.mid(line.textStart()).trimmed();
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            *elided = shown != rest;
            lines.push_back(shown);
            break;
        }
        lines.push_back(text_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void ElidedLabel::relayout() {
    lines_ = layoutLines(contentsRect().width(), &elided_);
    setToolTip(elided_ ? platform::literalToolTip(text_) : QString());
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // The width asked for is that of the whole text on one line, but the height follows the lines
    // at the current width. Empty text still takes one line's height, so the row doesn't collapse.
    const int lines = maxLines_ > 1 ? std::max(1, static_cast<int>(lines_.size())) : 1;
    return {metrics.horizontalAdvance(text_) + 1 + margins.left() + margins.right(),
            metrics.lineSpacing() * lines + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Room for the ellipsis alone, so a layout may squeeze the label far below the width of its
    // text.
    return {metrics.horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            metrics.lineSpacing() + margins.top() + margins.bottom()};
}

int ElidedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    bool elided = false;
    // Only a local flag and list are filled, since the layout may ask about several widths before
    // it settles on one.
    const auto lines = layoutLines(width - margins.left() - margins.right(), &elided);
    return QFontMetrics(font()).lineSpacing() * std::max(1, static_cast<int>(lines.size())) + margins.top() +
           margins.bottom();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Another font changes both the line breaks and the wanted size.
    if (event->type() == QEvent::FontChange) {
        relayout();
        updateGeometry();
    }
}

bool ElidedLabel::event(QEvent* event) {
    // A plain-text tooltip is one line, however long: as rich text it wraps. One that is rich
    // already (escaped markup from the phone) wraps as it is.
    if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
        const QString tip = toolTip();
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                           Qt::mightBeRichText(tip)
                               ? tip
                               : QStringLiteral("<p>") + tip.toHtmlEscaped() + QStringLiteral("</p>"),
                           this);
        return true;
    }
    return QWidget::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    if (lines_.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    const int height = metrics.lineSpacing() * static_cast<int>(lines_.size());
    int y = area.top();
    // The lines are placed as one block: two lines of 15 in an area 40 high start 5 below its top.
    // With neither flag set they start at the top.
    if (alignment_ & Qt::AlignVCenter) y += (area.height() - height) / 2;
    if (alignment_ & Qt::AlignBottom) y += area.height() - height;
    const Qt::Alignment horizontal = alignment_ & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines_) {
        painter.drawText(QRect(area.left(), y, area.width(), metrics.lineSpacing()),
                         horizontal | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace daverost::panel
