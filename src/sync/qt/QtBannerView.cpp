/*
 * Shows one banner card at a time in a top-level window of its own, built afresh for each card and
 * dropped when the next one comes. Presenting removes the old window, picks a screen, works out
 * the panel's place, fills the card with labels and controls at fixed offsets, and shows it last.
 * Clicks, taps, edits and replies go straight to the MacFloatingBanner, which this view only
 * refers to and which must therefore outlive it. The panel and the reply field are held by guarded
 * pointers, so removing or activating with no window up does nothing.
 */
#include "sync/qt/QtBannerView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "platform/ProcessWindows.h"

namespace daverost::sync {

namespace {

const QColor systemBlue(10, 132, 255);
const QColor systemGreen(48, 209, 88);
const QColor systemRed(255, 69, 58);
const QColor labelColor(255, 255, 255, 230);
const QColor secondaryLabelColor(235, 235, 245, 153);
// The fixed offsets in present are laid out for this width: the body text starts at 54 and is 282
// wide, which ends at 336 and leaves 14 on the right, the same as the icon's left margin.
constexpr int cardWidth = 350;
constexpr int cornerRadius = 14;
// The card sits this far inside the area's top and right edges; the shadow's margin around it.
constexpr int cardInset = 16;
// Room for the shadow, which reaches 4 pixels past the card and is moved 3 down, so 7 at most.
// Being smaller than cardInset, it also keeps the whole panel inside the available area, 2 pixels
// from its edges.
constexpr int shadowMargin = 14;
constexpr int trayIconGap = 8;

// Sizes are points; at 96 dpi a point is 4/3 pixels, so the given size × 0.75 keeps them.
QFont systemFont(double points, QFont::Weight weight) {
    // Starting from the application's font keeps its family; a size of 12 becomes 9 points, or 12
    // pixels at 96 dpi.
    QFont font = QApplication::font();
    font.setPointSizeF(points * 0.75);
    font.setWeight(weight);
    return font;
}

// The symbols of the card and the freedesktop icon names that stand in for them.
QString iconNameFor(const std::string& symbol) {
    if (symbol == "bell.badge.fill") return QStringLiteral("notification-active");
    if (symbol == "phone.fill.arrow.down.left") return QStringLiteral("call-incoming");
    if (symbol == "phone.connection.fill") return QStringLiteral("call-start");
    if (symbol == "xmark.circle.fill") return QStringLiteral("window-close");
    return {};
}

// The themed icon tinted in `color`; a filled circle where the theme has no such icon.
QPixmap tintedSymbol(const std::string& symbol, const QColor& color, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined, and the tinting below relies on everything outside the
    // icon being transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = QIcon::fromTheme(iconNameFor(symbol));
    if (!icon.isNull()) {
        icon.paint(&painter, pixmap.rect());
        // SourceIn keeps the alpha already painted and replaces only the colour, so the fill takes
        // the icon's shape instead of covering the square.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(pixmap.rect()).adjusted(2, 2, -2, -2));
    }
    return pixmap;
}

// The card: HUD-like translucent fill, 1-point border, click anywhere but on a control = tap.
class CardWidget : public QWidget {
  public:
    CardWidget(QWidget* parent, QColor border, bool composited, MacFloatingBanner& banner)
        : QWidget(parent), border_(border), composited_(composited), banner_(banner) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Without a compositor the corners can't be see-through, so the radius drops to 0 and the
        // fill below becomes fully opaque.
        const double radius = composited_ ? cornerRadius : 0;
        // The half-pixel inset centres the 1-pixel border on the edge pixels, so it is drawn sharp
        // and isn't half cut off by the widget's bounds.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.fillPath(shape, QColor(28, 28, 30, composited_ ? 232 : 255));
        painter.setPen(QPen(border_, 1));
        painter.drawPath(shape);
    }
    // Buttons and the reply field take their own clicks; what reaches the card is a tap.
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The position is checked on release, so a press dragged off the card and let go outside
        // doesn't count as a tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            banner_.handleBannerTap();
    }

  private:
    QColor border_;
    bool composited_;
    MacFloatingBanner& banner_;
};

// The transparent panel around the card, which draws the card's shadow.
class PanelWidget : public QWidget {
  public:
    explicit PanelWidget(bool composited)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          composited_(composited) {
        // Set before the window is first shown, because the native window has to be created with
        // an alpha channel.
        if (composited_) setAttribute(Qt::WA_TranslucentBackground);
        // The banner appears without taking the keyboard from the program the user is working in.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(QStringLiteral("Daverost"));
    }
    // In the panel's own coordinates; present sets it before showing the panel, since the shadow
    // is drawn around it.
    QRect cardRect;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!composited_) return;
        // Black at 0.28 opacity, radius 8, offset 3 down, as layered rounded rectangles.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF base = QRectF(cardRect).translated(0, 3);
        // Each layer is black at alpha 8 (0.28 × 255 / 8, cut to a whole number). The largest
        // reaches 4 pixels beyond the card and the smallest half a pixel, so more layers overlap
        // nearer the card and the shadow fades outwards. The corner radius grows with the spread
        // to keep the curves parallel.
        for (int i = 8; i >= 1; --i) {
            painter.setBrush(QColor(0, 0, 0, int(0.28 * 255 / 8)));
            painter.drawRoundedRect(base.adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5),
                                    cornerRadius + i * 0.5, cornerRadius + i * 0.5);
        }
    }

  private:
    bool composited_;
};

// The reply's input line. It activates its window when clicked and tells the banner about the
// start of editing once in its lifetime.
class ReplyField : public QLineEdit {
  public:
    ReplyField(QWidget* parent, MacFloatingBanner& banner) : QLineEdit(parent), banner_(banner) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The panel was shown without activation, so focus inside it isn't enough: until the
        // window is active, typed keys go elsewhere.
        window()->activateWindow();
        setFocus(Qt::MouseFocusReason);
        QLineEdit::mousePressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        // Losing and regaining focus doesn't report again, but the next card's field starts with a
        // fresh flag. The flag is set before the call, so a focus change caused by the handler
        // can't repeat it.
        if (!began_) began_ = true, banner_.replyEditingBegan();
    }

  private:
    MacFloatingBanner& banner_;
    bool began_ = false;
};

// Without a tint the button is white at alpha 40, a faint light patch on the dark card. The parent
// owns the button.
QPushButton* pushButton(QWidget* parent, const QString& text, std::optional<QColor> tint, QRect frame) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(frame);
    button->setFont(systemFont(12, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    const QColor fill = tint.value_or(QColor(255, 255, 255, 40));
    // The colours are written as #AARRGGBB because the default name drops the alpha, which would
    // turn the untinted button solid white.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(fill.name(QColor::HexArgb), fill.darker(130).name(QColor::HexArgb)));
    return button;
}

// Makes a one-line label that cuts text too wide for its frame with an ellipsis. The parent owns
// it.
QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QColor& color, QRect frame) {
    auto* item = new QLabel(parent);
    item->setTextFormat(Qt::PlainText);  // the phone's text: markup in it would load files
    item->setGeometry(frame);
    item->setFont(font);
    item->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    // Measured with the label's own font, so the font has to be set before this.
    item->setText(item->fontMetrics().elidedText(text, Qt::ElideRight, frame.width()));
    // Lets clicks on the text fall through to the card, where they count as a tap.
    item->setAttribute(Qt::WA_TransparentForMouseEvents);
    return item;
}

}  // namespace

QtBannerView::QtBannerView(MacFloatingBanner& banner, TrayIconGeometry trayIcon)
    : banner_(banner), trayIcon_(std::move(trayIcon)) {}

// The panel has no parent widget to delete it, so the view has to dispose of it here.
QtBannerView::~QtBannerView() {
    remove();
}

// For an area of 1920 × 1040 at 0,0 and a card 100 high, the card lands at 1554,16 and the panel
// with its margin at 1540,2, sized 378 × 128. A 24 × 24 tray icon at 1880,4 comes within 8 pixels
// of that card, so the card's top moves to 27 + 1 + 8 = 36. The 1 is there because QRect::bottom()
// is the last row inside the icon.
QRect QtBannerView::panelGeometry(const QRect& area, int cardHeight, bool composited,
                                  const std::optional<QRect>& trayIcon) {
    QRect card(area.x() + area.width() - cardInset - cardWidth, area.y() + cardInset, cardWidth, cardHeight);
    if (trayIcon && trayIcon->intersects(card.adjusted(-trayIconGap, -trayIconGap, trayIconGap, trayIconGap)))
        card.moveTop(trayIcon->bottom() + 1 + trayIconGap);
    const int margin = composited ? shadowMargin : 0;
    return card.adjusted(-margin, -margin, margin, margin);
}

// Returns false only when there is no screen to show the card on; the previous card is gone by
// then too.
bool QtBannerView::present(const BannerCard& card) {
    remove();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (!screen) return false;

    const int h = card.height;
    const QColor accent = card.greenAccent ? systemGreen : systemBlue;
    const QColor border = card.greenBorder ? systemGreen : QColor(255, 255, 255, int(0.18 * 255));

    // Asked again for each card, so a compositor started or stopped in between is taken into
    // account.
    const bool composited = platform::compositorRunning();
    auto* panel = new PanelWidget(composited);
    // The tray icon's place is read once, here; a card already on screen doesn't follow it.
    panel->setGeometry(
        panelGeometry(screen->availableGeometry(), h, composited, trayIcon_ ? trayIcon_() : std::nullopt));
    // Has to match the margin panelGeometry added, or the card would sit off centre in its panel.
    const int margin = composited ? shadowMargin : 0;
    panel->cardRect = QRect(margin, margin, cardWidth, h);
    auto* cardView = new CardWidget(panel, border, composited, banner_);
    cardView->setGeometry(panel->cardRect);

    // Frames below are the card's, y measured from its top.
    auto* icon = new QLabel(cardView);
    icon->setGeometry(14, 18, 30, 30);
    icon->setPixmap(tintedSymbol(card.icon, accent, 30));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);

    const QString header = QString::fromStdString(card.header).toUpper();
    label(cardView, header, systemFont(10, QFont::Bold), accent, QRect(54, 11, 254, 14))
        ->setObjectName("header");

    auto* close = new QToolButton(cardView);
    // The clickable square is 28 wide although the symbol is only 15, which makes it easier to
    // hit.
    close->setGeometry(314, 6, 28, 28);
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    close->setIcon(QIcon(tintedSymbol("xmark.circle.fill", secondaryLabelColor, 15)));
    close->setIconSize(QSize(15, 15));
    close->setAccessibleName(QStringLiteral("Zamknij"));
    close->setToolTip(QStringLiteral("Zamknij"));
    QObject::connect(close, &QToolButton::clicked, [this] { banner_.handleCloseBanner(); });

    label(cardView, QString::fromStdString(card.title), systemFont(12.5, QFont::DemiBold), labelColor,
          QRect(54, 26, 254, 18))
        ->setObjectName("title");
    // Built by hand because label() cuts its text to a single line, while the body wraps.
    auto* body = new QLabel(cardView);
    body->setObjectName("body");
    body->setTextFormat(Qt::PlainText);
    body->setGeometry(54, 46, 282, 32);
    body->setFont(systemFont(11.5, QFont::Normal));
    body->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(secondaryLabelColor.name(QColor::HexArgb)));
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        // At most two lines, the second cut at the tail.
        const QFontMetrics metrics(body->font());
        QString text = QString::fromStdString(card.body);
        // The height of 1000 is only room to measure in; the width must equal the body label's, or
        // the lines would break elsewhere than on screen.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, 282, 1000), Qt::TextWordWrap, text);
        if (bounds.height() > 2 * metrics.lineSpacing()) {
            // The ellipsis is measured along with the text, since it can itself push a word onto a
            // third line. The text is shortened one step at a time from the end until the result
            // fits or nothing is left.
            while (!text.isEmpty() &&
                   metrics.boundingRect(QRect(0, 0, 282, 1000), Qt::TextWordWrap, text + QStringLiteral("…"))
                           .height() > 2 * metrics.lineSpacing())
                text.chop(1);
            text += QStringLiteral("…");
        }
        body->setText(text);
    }

    // The buttons are 26 high, so this leaves 10 pixels beneath them: in a card 120 high they span
    // 84 to 110.
    const int buttonY = h - 36;
    switch (card.state) {
        case BannerState::incomingCall: {
            auto* accept =
                pushButton(cardView, QStringLiteral("Odbierz"), systemGreen, QRect(56, buttonY, 126, 26));
            QObject::connect(accept, &QPushButton::clicked, [this] { banner_.handleAcceptCall(); });
            auto* reject =
                pushButton(cardView, QStringLiteral("Odrzuć"), systemRed, QRect(192, buttonY, 126, 26));
            QObject::connect(reject, &QPushButton::clicked, [this] { banner_.handleRejectCall(); });
            break;
        }
        case BannerState::answeredCall: {
            auto* hangUp =
                pushButton(cardView, QStringLiteral("Rozłącz"), systemRed, QRect(56, buttonY, 276, 26));
            // Hanging up uses the same handler as rejecting; the view doesn't tell the banner
            // which of the two buttons was pressed.
            QObject::connect(hangUp, &QPushButton::clicked, [this] { banner_.handleRejectCall(); });
            break;
        }
        case BannerState::notification:
            if (card.replyField) {
                auto* field = new ReplyField(cardView, banner_);
                field->setGeometry(56, h - 35, 212, 24);
                field->setPlaceholderText(QStringLiteral("Szybka odpowiedź..."));
                field->setFont(systemFont(12, QFont::Normal));
                field->setStyleSheet(
                    QStringLiteral("QLineEdit { background: rgba(255,255,255,0.12); color: white;"
                                   " border: 1px solid rgba(255,255,255,0.25); border-radius: 6px;"
                                   " padding: 0 6px; }"));
                replyField_ = field;
                // Return and the send button share one handler. The guarded pointer turns null if
                // the field is destroyed, and then nothing is sent; the text is passed on as it
                // stands, even when empty.
                QPointer<QLineEdit> weakField = field;
                auto send = [this, weakField] {
                    if (weakField) banner_.handleSendReply(weakField->text().toStdString());
                };
                QObject::connect(field, &QLineEdit::returnPressed, send);
                auto* sendButton =
                    pushButton(cardView, QStringLiteral("Wyślij"), std::nullopt, QRect(276, buttonY, 62, 26));
                QObject::connect(sendButton, &QPushButton::clicked, send);
            }
            break;
        case BannerState::hidden:
            break;
    }

    panel_ = panel;
    panel->show();
    return true;
}

// Takes the card off the screen at once but leaves its widgets alive until the event loop deletes
// them. Calling it with no card up is harmless.
void QtBannerView::remove() {
    // Cleared by hand because the field lives on until the deferred deletion, and the guarded
    // pointer would still return it until then.
    replyField_ = nullptr;
    if (panel_) {
        QWidget* panel = panel_;
        // Cleared before hiding, so a call that comes back in meanwhile finds no window and
        // doesn't dispose of it twice.
        panel_ = nullptr;
        panel->hide();
        // A control of this card may be the one calling: delete once its handler returned.
        panel->deleteLater();
    }
}

void QtBannerView::beep() {
    QApplication::beep();
}

// Asks for the activation that present avoids, so that the card can take keyboard input.
void QtBannerView::makeKey() {
    if (!panel_) return;
    panel_->activateWindow();
    panel_->raise();
}

}  // namespace daverost::sync
