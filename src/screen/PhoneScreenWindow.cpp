/*
 * Builds the widget tree once, in the constructor: the display view takes the spare height and a
 * bar of fixed height sits under it. No click is connected here; the accessors hand out the
 * buttons and the label. Closing is reported through onClose, and the widgets live on with the
 * window.
 */
#include "screen/PhoneScreenWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/qt/SystemSymbols.h"
#include "screen/H264DisplayView.h"

namespace daverost {

PhoneScreenWindow::PhoneScreenWindow() {
    setWindowTitle(QString::fromUtf8("Daverost • Pulpit telefonu"));
    // Closing only hides the window, so the pointers handed out by the accessors stay valid
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, QColor(235, 235, 245));
    setPalette(dark);
    resize(460, 860);
    setMinimumSize(340, 520);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    displayView_ = new H264DisplayView(this);
    // Stretch 1 gives the view all height beyond the bar: at the initial 860 pixels it gets 860 -
    // 46 = 814.
    column->addWidget(displayView_, 1);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("phoneScreenBar"));
    bar_->setFixedHeight(46);
    // Lets a plain QWidget paint its style sheet background. The rules select by object name, so
    // they reach the bar and the separator inside it but not the buttons or the label.
    bar_->setAttribute(Qt::WA_StyledBackground, true);
    bar_->setStyleSheet(
        QStringLiteral("#phoneScreenBar { background: rgba(30, 30, 32, 235); }"
                       "#phoneScreenSeparator { background: rgba(255, 255, 255, 26); }"));
    column->addWidget(bar_);

    auto* separator = new QWidget(bar_);
    separator->setObjectName(QStringLiteral("phoneScreenSeparator"));
    separator->setAttribute(Qt::WA_StyledBackground, true);
    separator->setFixedHeight(1);
    auto* barColumn = new QVBoxLayout(bar_);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    barColumn->addWidget(separator);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    barColumn->addLayout(row, 1);

    // The buttons are created as children of bar_, so the bar has to exist before these calls.
    back_ = makeNavButton("chevron.left", QString::fromUtf8("Wstecz"));
    home_ = makeNavButton("house.fill", QString::fromUtf8("Ekran główny"));
    recents_ = makeNavButton("square.on.square", QString::fromUtf8("Ostatnie aplikacje"));
    fullScreen_ = makeNavButton("arrow.up.left.and.arrow.down.right", QString::fromUtf8("Pełny ekran"));
    statusLabel_ = new QLabel(QString::fromUtf8("Łączenie..."), bar_);
    statusLabel_->setTextFormat(Qt::PlainText);  // status lines carry the stream's host
    QFont font = statusLabel_->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    statusLabel_->setFont(font);
    statusLabel_->setStyleSheet(QStringLiteral("color: rgba(235, 235, 245, 153);"));
    statusLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    statusLabel_->setMinimumWidth(0);
    // With the width hint ignored and a minimum of 0, a long status is cut off instead of forcing
    // the window wider.
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    row->addWidget(back_, 0, Qt::AlignVCenter);
    row->addWidget(home_, 0, Qt::AlignVCenter);
    row->addWidget(recents_, 0, Qt::AlignVCenter);
    row->addStretch(0);
    row->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    row->addWidget(fullScreen_, 0, Qt::AlignVCenter);
}

QToolButton* PhoneScreenWindow::makeNavButton(const char* symbol, const QString& tooltip) {
    auto* button = new QToolButton(bar_);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    // Drawn at the screen's pixel ratio to stay sharp. If no image comes back, the button has no
    // icon but keeps its tooltip and accessible name.
    const QImage image = platform::symbolImage(symbol, 13, QColor(235, 235, 245), devicePixelRatioF());
    if (!image.isNull()) {
        button->setIcon(QPixmap::fromImage(image));
        button->setIconSize(QSize(13, 13));
    }
    return button;
}

void PhoneScreenWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // Runs while the close event is still being handled, before Qt hides the window.
    if (onClose) onClose();
}

}  // namespace daverost
