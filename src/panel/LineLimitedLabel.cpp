/*
 * Wraps and shortens text by itself, then paints the resulting lines one by one. Height queries
 * and painting both go through linesFor(), which remembers the lines of the last width asked for,
 * so the measured and the drawn lines agree. Setters that affect the line breaks drop that memory
 * before they ask for a new layout or repaint.
 */
#include "panel/LineLimitedLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace daverost::panel {

LineLimitedLabel::LineLimitedLabel(const QFont& font, const QColor& color, int maxLines, QWidget* parent)
    : QWidget(parent), font_(font), color_(color), maxLines_(maxLines) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag, layouts wouldn't ask heightForWidth(), and wrapped text would not get the
    // height its width calls for.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineLimitedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    forgetLines();
    updateGeometry();
    update();
}

void LineLimitedLabel::setMaxLines(int lines) {
    if (lines == maxLines_) return;
    maxLines_ = lines;
    forgetLines();
    updateGeometry();
    update();
}

// Skips updateGeometry() because the elide mode changes where a single line is cut, not how many
// lines there are.
void LineLimitedLabel::setElide(Elide elide) {
    if (elide == elide_) return;
    elide_ = elide;
    forgetLines();
    update();
}

void LineLimitedLabel::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void LineLimitedLabel::forgetLines() {
    // Zero is a width that can be asked for, so -1 marks the cache as empty.
    cachedWidth_ = -1;
    cachedLines_.clear();
}

QStringList LineLimitedLabel::linesFor(int width) const {
    // Layouts ask for the height at one width many times over: shape the text once per width.
    if (width != cachedWidth_) {
        cachedLines_ = layoutLines(width);
        cachedWidth_ = width;
    }
    return cachedLines_;
}

QStringList LineLimitedLabel::layoutLines(int width) const {
    if (text_.isEmpty()) return {};
    const QFontMetrics metrics(font_);
    width = std::max(width, 1);
    if (maxLines_ == 1) {
        const QString flat = QString(text_).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return {metrics.elidedText(flat, elide_ == Elide::middle ? Qt::ElideMiddle : Qt::ElideRight, width)};
    }
    QString text = text_;
    // QTextLayout breaks at the line separator character, not at a newline. The swap is one
    // character for one, so line offsets stay valid in this copy.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 3, the third line starts once two are stored and takes all remaining
        // text. A limit of 0 or less never gets here, so the text wraps freely.
        if (maxLines_ > 0 && lines.size() == maxLines_ - 1) {
            // The last allowed line takes the rest, shortened at its end.
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList LineLimitedLabel::shownLines() const {
    return linesFor(width());
}

int LineLimitedLabel::heightForWidth(int width) const {
    const QFontMetrics metrics(font_);
    return static_cast<int>(linesFor(width).size()) * metrics.lineSpacing();
}

QSize LineLimitedLabel::sizeHint() const {
    const QFontMetrics metrics(font_);
    // Measures only the first paragraph and caps it at 300: one 420 wide asks for 300 and the
    // height of its wrapped lines.
    const int natural = metrics.horizontalAdvance(text_.section(QLatin1Char('\n'), 0, 0));
    const int width = std::min(natural, 300);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize LineLimitedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font_);
    return {0, text_.isEmpty() ? 0 : metrics.lineSpacing()};
}

void LineLimitedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(color_);
    const QFontMetrics metrics(font_);
    // drawText() takes the baseline, so the first line starts one ascent down; the step matches
    // the line height used in heightForWidth().
    int y = metrics.ascent();
    for (const QString& line : linesFor(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace daverost::panel
