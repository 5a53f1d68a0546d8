/*
 * Builds the setup wizard: four stacked pages under a progress bar, with a back and a forward
 * button. The pages are created once in the constructor, and refresh then fills in everything that
 * varies. The buttons change only the model's step or call finish_; the model's callback leads to
 * refresh, as does each change signal from the app state. The page builders create labels and
 * symbols that refresh writes to, so they must all run before its first call.
 */
#include "panel/OnboardingView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "app/AppState.h"
#include "panel/PanelWidgets.h"
#include "panel/QrImage.h"
#include "panel/SheetWidgets.h"
#include "platform/qt/SystemSymbols.h"

namespace daverost::panel {

namespace {

constexpr int qrSide = 164;

QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Returns the page's widget and hands its layout back through column, so that the caller can fill
// it. The widget owns the layout.
QWidget* page(QWidget* parent, QVBoxLayout** column, int spacing) {
    auto* widget = new QWidget(parent);
    *column = new QVBoxLayout(widget);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(spacing);
    return widget;
}

// The pairing QR code on white, inset 10, with a soft shadow below it.
class QrCard : public QLabel {
  public:
    // The code of 164 plus 10 of white on each side makes a card of 184; another 16 leave room for
    // the shadow, so the widget is 200 square.
    explicit QrCard(QWidget* parent) : QLabel(parent) { setFixedSize(qrSide + 20 + 16, qrSide + 20 + 16); }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Without an image not even the white card is drawn.
        if (image_.isNull()) return;
        QPainter painter(this);
        // The card sits 3 above the middle, leaving 5 at the top and 11 at the bottom, because the
        // shadow falls downwards.
        const QRectF card(8, 5, qrSide + 20, qrSide + 20);
        // Four faint layers, 4, 3, 2 and 1 pixels larger than the card on each side, lie on top of
        // each other, so the shadow is darkest next to the card and fades outwards. The radius
        // grows with the layer to keep the corners parallel. The largest ends at 189 + 3 + 4 =
        // 196, still inside the 200 of the widget.
        for (int i = 8; i > 0; i -= 2) {
            paintRoundedCard(painter, card.translated(0, 3).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0),
                             14 + i / 2.0, QColor(0, 0, 0, 6), Qt::transparent, 0);
        }
        paintRoundedCard(painter, card, 14, Qt::white, Qt::transparent, 0);
        // Smoothing would blur the edges of the code's squares when the image is scaled to 164.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(card.x() + 10, card.y() + 10, qrSide, qrSide), image_);
    }

  private:
    QImage image_;
};

}  // namespace

// Four capsules, lit in accent up to the current step.
class OnboardingView::Progress : public QWidget {
  public:
    explicit Progress(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }
    void setStep(int step) {
        step_ = step;
        update();
    }
    // The current step counts as lit: step 0 lights the first capsule, step 3 all four.
    bool lit(int index) const { return index <= step_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Four capsules share what three gaps of 8 leave over. At a width of 544 each is (544 -
        // 24) / 4 = 130 wide, and they start at 0, 138, 276 and 414.
        const double width = (this->width() - 3 * 8) / 4.0;
        for (int i = 0; i < 4; ++i) {
            const QColor fill = lit(i) ? color(ColorRole::accent) : color(ColorRole::primary, 0.14);
            paintRoundedCard(painter, QRectF(i * (width + 8), 0, width, 4), 2, fill, Qt::transparent, 0);
        }
    }

  private:
    int step_ = 0;
};

QImage OnboardingView::generateQrImage(const QString& text) {
    return qrImage(text, platform::QrCode::Correction::medium, 8, 1);
}

OnboardingView::OnboardingView(AppState& appState, OnboardingModel& model, std::function<void()> finish,
                               QWidget* parent)
    : QWidget(parent), appState_(appState), model_(model), finish_(std::move(finish)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    progress_ = new Progress(this);
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(28, 20, 28, 0);
    progressRow->addWidget(progress_);
    column->addLayout(progressRow);

    auto* area = new QVBoxLayout;
    area->setContentsMargins(28, 16, 28, 16);
    pages_ = new QStackedLayout;
    area->addLayout(pages_);
    // The order of these calls is the step numbering: refresh uses the model's step as the page
    // index.
    pages_->addWidget(welcomeStep());
    pages_->addWidget(pairStep());
    pages_->addWidget(adbDesktopStep());
    pages_->addWidget(readyStep());
    column->addLayout(area, 1);
    column->addWidget(dividerLine(this));

    auto* navigation = new QHBoxLayout;
    navigation->setContentsMargins(24, 14, 24, 14);
    left_ = sheetButton(QString(), ButtonLook::plain, this, true);
    right_ = sheetButton(QString(), ButtonLook::prominent, this, true);
    navigation->addWidget(left_);
    navigation->addStretch(1);
    navigation->addWidget(right_);
    column->addLayout(navigation);
    // On the first page this button skips the wizard, later it goes one step back. The meaning is
    // read from the model at click time, so one connection serves all pages; refresh must pick the
    // caption by the same test.
    connect(left_, &QPushButton::clicked, this, [this] {
        if (model_.step == 0) {
            if (finish_) finish_();
        } else {
            model_.setStep(model_.step - 1);
        }
    });
    // From step 3 on there is no further page, so the button ends the wizard.
    connect(right_, &QPushButton::clicked, this, [this] {
        if (model_.step >= 3) {
            if (finish_) finish_();
        } else {
            model_.setStep(model_.step + 1);
        }
    });

    // The model has room for one callback, so a view created later on the same model takes over
    // from this one. The callback captures this view, so the step must not be set once the view is
    // gone.
    model_.onChange = [this] { refresh(); };
    // With this view as the context object, Qt drops the connection when the view is destroyed.
    connect(&appState_, &AppState::changed, this, [this] { refresh(); });
    // The buttons and several labels were created with empty texts; this first call fills them.
    refresh();
}

// The symbol gets a box of fixed width, so the texts of rows below each other start at the same
// place: 24 for the box plus 12 of spacing. The text column takes the remaining width.
QWidget* OnboardingView::featureRow(const QString& icon, const QString& title, const QString& subtitle,
                                    QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* symbol = new SymbolView(icon, 16, ColorRole::accent, 1.0, row);
    symbol->setBoxWidth(24);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styledLabel(title, 12.5, QFont::DemiBold, ColorRole::primary, row, true));
    texts->addWidget(styledLabel(subtitle, 11.5, QFont::Normal, ColorRole::secondary, row, true));
    layout->addLayout(texts, 1);
    return row;
}

QWidget* OnboardingView::welcomeStep() {
    QVBoxLayout* column = nullptr;
    QWidget* step = page(this, &column, 16);
    // This stretch and the one at the end share the spare height, which keeps the content
    // vertically centred; the other pages do the same.
    column->addStretch(1);
    column->addWidget(new CircleBadge(72, QStringLiteral("iphone.gen3.radiowaves.left.and.right"), 32, step),
                      0, Qt::AlignHCenter);
    column->addWidget(
        centred(styledLabel(QStringLiteral("Witaj w Daverost"), 22, QFont::Bold, ColorRole::primary, step)));
    auto* intro = centred(styledLabel(
        QStringLiteral("Połącz swój smartfon Android z tym komputerem — szybko, lokalnie i bez chmury."), 13,
        QFont::Normal, ColorRole::secondary, step, true));
    intro->setContentsMargins(16, 0, 16, 0);
    column->addWidget(intro);
    auto* box = new FilledBox(0.04, 12, QMargins(14, 14, 14, 14), 10, step);
    box->column()->addWidget(featureRow(
        QStringLiteral("lock.shield.fill"), QStringLiteral("100% lokalne szyfrowanie AES-256-GCM"),
        QStringLiteral("Żadne pliki, powiadomienia ani schowek nie trafiają na zewnętrzne serwery."), box));
    box->column()->addWidget(featureRow(
        QStringLiteral("cable.connector"), QStringLiteral("USB-C oraz Wi-Fi"),
        QStringLiteral("Automatycznie korzysta z szybkiego kabla USB-C lub szyfrowanego połączenia Wi-Fi."),
        box));
    box->column()->addWidget(featureRow(
        QStringLiteral("macwindow.on.rectangle"),
        QStringLiteral("Pliki w menedżerze plików, SMS, Aplikacje i Pulpit"),
        QStringLiteral("Wszystkie funkcje działają w jednym lekkim menu w zasobniku systemowym."), box));
    column->addWidget(box);
    column->addStretch(1);
    return step;
}

// The code and the connection line are only placed here. refresh supplies the image, the symbol
// and the text, and hides the code while there is no pairing payload.
QWidget* OnboardingView::pairStep() {
    QVBoxLayout* column = nullptr;
    QWidget* step = page(this, &column, 12);
    column->addStretch(1);
    column->addWidget(centred(styledLabel(QStringLiteral("Krok 1: Parowanie podstawowe (Kod QR / USB-C)"), 18,
                                          QFont::Bold, ColorRole::primary, step, true)));
    column->addWidget(centred(styledLabel(
        QStringLiteral(
            "Otwórz Daverost na telefonie i zeskanuj poniższy kod QR. Włącza to szyfrowane Wi-Fi dla "
            "plików w menedżerze plików, wspólnego schowka, powiadomień, SMS i odbierania połączeń."),
        12.5, QFont::Normal, ColorRole::secondary, step, true)));
    qr_ = new QrCard(step);
    column->addWidget(qr_, 0, Qt::AlignHCenter);

    auto* capsule = new FilledBox(0.05, -1, QMargins(14, 8, 14, 8), 0, step);
    auto* capsuleRow = new QHBoxLayout;
    capsuleRow->setSpacing(10);
    capsule->column()->addLayout(capsuleRow);
    connectionSymbol_ = new SymbolView(QStringLiteral("antenna.radiowaves.left.and.right"), 12,
                                       ColorRole::secondary, 1.0, capsule);
    capsuleRow->addWidget(connectionSymbol_);
    connectionText_ = styledLabel(QString(), 12, QFont::Medium, ColorRole::secondary, capsule);
    capsuleRow->addWidget(connectionText_);
    column->addWidget(capsule, 0, Qt::AlignHCenter);
    column->addWidget(centred(styledLabel(
        QStringLiteral(
            "Wskazówka: możesz też w dowolnej chwili podłączyć kabel USB-C, aby przełączyć się na szybkie "
            "i stabilne połączenie przewodowe."),
        11, QFont::Normal, ColorRole::secondary, step, true)));
    column->addStretch(1);
    return step;
}

// This step is optional. Its button leaves the wizard for the wireless ADB sheet, and the USB
// label next to it appears only while the tunnel is active.
QWidget* OnboardingView::adbDesktopStep() {
    QVBoxLayout* column = nullptr;
    QWidget* step = page(this, &column, 14);
    column->addStretch(1);
    column->addWidget(new CircleBadge(62, QStringLiteral("macwindow.on.rectangle"), 26, step), 0,
                      Qt::AlignHCenter);
    column->addWidget(centred(styledLabel(QStringLiteral("Krok 2: Pulpit, Aplikacje i Zrzuty (opcjonalne)"),
                                          18, QFont::Bold, ColorRole::primary, step, true)));
    column->addWidget(centred(styledLabel(
        QStringLiteral(
            "Do samych plików, SMS i powiadomień wystarczy Kod QR z poprzedniego kroku. Jeśli chcesz też "
            "uruchamiać Pulpit telefonu, okna aplikacji i zrzuty ekranu, masz 2 opcje:"),
        12.5, QFont::Normal, ColorRole::secondary, step, true)));
    auto* box = new FilledBox(0.04, 12, QMargins(14, 14, 14, 14), 10, step);
    box->column()->addWidget(
        featureRow(QStringLiteral("cable.connector"), QStringLiteral("Przez kabel USB-C (najprostsze)"),
                   QStringLiteral("Włącz „Debugowanie USB” w Opcjach programisty na telefonie i "
                                  "podłącz kabel. Działa natychmiast bez dodatkowego parowania."),
                   box));
    box->column()->addWidget(featureRow(
        QStringLiteral("wifi"), QStringLiteral("Bez kabla — ADB Wi-Fi (jednorazowe parowanie)"),
        QStringLiteral(
            "Włącz „Debugowanie bezprzewodowe” na telefonie i kliknij przycisk poniżej, aby wpisać IP, "
            "port i 6-cyfrowy kod parowania."),
        box));
    column->addWidget(box);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    adbButton_ = sheetButton(QStringLiteral("Skonfiguruj ADB Wi-Fi"), ButtonLook::bordered, step);
    adbButton_->setIcon(
        platform::withGapAfter(QIcon(QPixmap::fromImage(platform::symbolImage(
                                   "antenna.radiowaves.left.and.right", 13, color(ColorRole::primary), 2.0))),
                               QSize(13, 13), platform::iconLabelGap));
    // The gap to the caption is part of the icon itself, so the icon size must be wider by the
    // same amount; otherwise the symbol would be scaled down to fit.
    adbButton_->setIconSize(QSize(13 + platform::iconLabelGap, 13));
    row->addWidget(adbButton_);
    connect(adbButton_, &QPushButton::clicked, this, [this] {
        // The request for the sheet is stored in the app state before finish_ closes the wizard,
        // so the last page is passed over on this path.
        appState_.showingWirelessAdbSheet = true;
        if (finish_) finish_();
    });
    // The symbol and its text share one container, so refresh can show or hide both with a single
    // call.
    usbAdbLabel_ = new QWidget(step);
    auto* usb = new QHBoxLayout(usbAdbLabel_);
    usb->setContentsMargins(0, 0, 0, 0);
    usb->setSpacing(5);
    usb->addWidget(
        new SymbolView(QStringLiteral("checkmark.circle.fill"), 12, ColorRole::green, 1.0, usbAdbLabel_));
    usb->addWidget(styledLabel(QStringLiteral("Połączenie USB ADB aktywne"), 12, QFont::Medium,
                               ColorRole::green, usbAdbLabel_));
    row->addWidget(usbAdbLabel_);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return step;
}

// The symbol, title and description depend on whether a phone is connected, so they are kept as
// members for refresh; the list of shortcuts is fixed.
QWidget* OnboardingView::readyStep() {
    QVBoxLayout* column = nullptr;
    QWidget* step = page(this, &column, 16);
    column->addStretch(1);
    readySymbol_ = new SymbolView(QStringLiteral("sparkles"), 46, ColorRole::accent, 1.0, step);
    column->addWidget(readySymbol_, 0, Qt::AlignHCenter);
    readyTitle_ = centred(styledLabel(QString(), 20, QFont::Bold, ColorRole::primary, step));
    column->addWidget(readyTitle_);
    readyDescription_ =
        centred(styledLabel(QString(), 12.5, QFont::Normal, ColorRole::secondary, step, true));
    readyDescription_->setContentsMargins(18, 0, 18, 0);
    column->addWidget(readyDescription_);
    auto* box = new FilledBox(0.04, 10, QMargins(12, 12, 12, 12), 6, step);
    box->column()->addWidget(styledLabel(QStringLiteral("Przydatne skróty klawiszowe:"), 11.5,
                                         QFont::DemiBold, ColorRole::primary, box));
    for (const char* line : {"• Super+Shift+A — Otwórz aplikację z telefonu w osobnym oknie",
                             "• Super+Shift+H — Przejmij aktywną aplikację z telefonu",
                             "• Super+Shift+S — Szybki zrzut ekranu telefonu do schowka komputera"}) {
        // The lines are plain char literals with bullets and Polish letters, so they must be
        // decoded as UTF-8.
        box->column()->addWidget(
            styledLabel(QString::fromUtf8(line), 11.5, QFont::Normal, ColorRole::secondary, box, true));
    }
    column->addWidget(box);
    column->addStretch(1);
    return step;
}

// Brings the whole view in line with the model and the app state. It can run at any time and any
// number of times, because it reads the current values afresh and does not depend on what has
// changed.
void OnboardingView::refresh() {
    const int step = model_.step;
    progress_->setStep(step);
    // The model does not limit its step, so it is clamped to the pages that exist: a step of 5
    // would show page 3, matching the right button, which treats 3 and above as the end.
    pages_->setCurrentIndex(std::clamp(step, 0, 3));
    left_->setText(step == 0 ? QStringLiteral("Pomiń") : QStringLiteral("Wstecz"));
    setButtonLook(left_, step == 0 ? ButtonLook::plain : ButtonLook::standard, true);
    right_->setText(step == 0  ? QStringLiteral("Rozpocznij")
                    : step < 3 ? QStringLiteral("Dalej")
                               : QStringLiteral("Gotowe"));

    const auto payload = appState_.currentPairingPayload.get();
    const QString uri = payload ? QString::fromStdString(payload->toUriString()) : QString();
    // Every change of the app state leads here, so the code is generated again only when its text
    // differs. When the payload disappears, the text becomes empty and a null image replaces the
    // old code.
    if (uri != qrText_) {
        qrText_ = uri;
        // The cast holds because pairStep is the only place that sets qr_, and it creates a
        // QrCard.
        static_cast<QrCard*>(qr_)->setImage(uri.isEmpty() ? QImage() : generateQrImage(uri));
    }
    qr_->setVisible(!uri.isEmpty());

    const auto device = appState_.activeDevice.get();
    const bool usb = appState_.isUSBTunnelActive.get();
    const QString link = usb ? QStringLiteral("USB-C") : QStringLiteral("Wi-Fi");
    // Both branches set the same properties of the pairing and the ready page. A property set in
    // only one of them would keep its old value when the phone connects or disconnects.
    if (device) {
        const QString name = QString::fromStdString(device->name);
        connectionSymbol_->setSymbol(QStringLiteral("checkmark.circle.fill"));
        connectionSymbol_->setColor(ColorRole::green);
        connectionText_->setText(QStringLiteral("Połączono z: ") + name + QStringLiteral(" (") + link +
                                 QStringLiteral(")"));
        setLabelColor(connectionText_, ColorRole::primary);
        readySymbol_->setSymbol(QStringLiteral("checkmark.seal.fill"));
        readySymbol_->setColor(ColorRole::green);
        readyTitle_->setText(QStringLiteral("Wszystko gotowe!"));
        readyDescription_->setText(
            QStringLiteral("Twój telefon (") + name + QStringLiteral(") jest połączony przez ") + link +
            QStringLiteral(". Kliknij ikonę Daverost w zasobniku systemowym, aby korzystać z "
                           "plików, SMS, zrzutów ekranu i pulpitu."));
    } else {
        connectionSymbol_->setSymbol(QStringLiteral("antenna.radiowaves.left.and.right"));
        connectionSymbol_->setColor(ColorRole::secondary);
        connectionText_->setText(QStringLiteral("Oczekiwanie na połączenie z telefonem..."));
        setLabelColor(connectionText_, ColorRole::secondary);
        readySymbol_->setSymbol(QStringLiteral("sparkles"));
        readySymbol_->setColor(ColorRole::accent);
        readyTitle_->setText(QStringLiteral("Aplikacja skonfigurowana"));
        readyDescription_->setText(QStringLiteral(
            "Daverost działa w tle w zasobniku systemowym. Gdy włączysz usługę na telefonie (Wi-Fi "
            "lub USB-C), połączenie nawiąże się automatycznie."));
    }
    // This follows the tunnel alone, so the label can show even when no device is active.
    usbAdbLabel_->setVisible(usb);
}

bool OnboardingView::capsuleLit(int index) const {
    return progress_->lit(index);
}
bool OnboardingView::pairingQrShown() const {
    // Visibility is taken relative to the whole view, and the stacked layout hides the pages that
    // are not current, so this is true only on the pairing page. It does not need the window to be
    // on screen.
    return !qrText_.isEmpty() && qr_->isVisibleTo(this);
}
QString OnboardingView::connectionText() const {
    return connectionText_->text();
}
bool OnboardingView::usbAdbLabelShown() const {
    // Here visibility is taken relative to the label's own page, so the answer is the same
    // whichever page is current.
    return usbAdbLabel_->isVisibleTo(usbAdbLabel_->parentWidget());
}
QString OnboardingView::readyTitle() const {
    return readyTitle_->text();
}
QString OnboardingView::readyDescription() const {
    return readyDescription_->text();
}
QString OnboardingView::readySymbol() const {
    return readySymbol_->symbol();
}
int OnboardingView::shownPage() const {
    return pages_->currentIndex();
}

}  // namespace daverost::panel
