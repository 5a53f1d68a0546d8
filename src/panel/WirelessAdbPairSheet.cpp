/*
 * Lets the user pair a phone by QR code or by address and code, as a sheet with two tabs. The
 * widgets are built once, while each presented() makes a new state object; user input goes into
 * that state, and its onChange leads to refresh(), which redraws everything from it. A QR session
 * is meant to run only while the sheet is raised and visible, so presented() and showEvent() start
 * it, and dismissed(), hideEvent() and cancel() stop it. Before the first presented() there is no
 * state, which is why the handlers test for it.
 */
#include "panel/WirelessAdbPairSheet.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"
#include "panel/SheetWidgets.h"

namespace daverost::panel {

namespace {

// Side of the drawn code; the view adds 10 on each side, so it measures 190.
constexpr int qrSide = 170;

QPushButton* segment(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // Checkable, so the checked style can mark the current tab; the button group makes the choice
    // exclusive.
    button->setCheckable(true);
    button->setFont(systemFont(12, QFont::Medium));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(0,0,0,217); background: rgba(0,0,0,12); border: none; padding: 4px 10px; }"
        " QPushButton:checked { background: white; border: 1px solid rgba(0,0,0,30); border-radius: 5px; }"));
    return button;
}

QWidget* fieldColumn(const QString& caption, QLineEdit* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(styledLabel(caption, 10, QFont::Medium, ColorRole::primary, box, true));
    // Adding the field to the layout also makes it a child of the box, whatever parent it was
    // created with.
    column->addWidget(field);
    return box;
}

// A tab's page: the way to the phone's pairing screen, then the tab's own rows.
QWidget* modePage(const QString& lastStep, QVBoxLayout** column, QWidget* parent) {
    // Returns the page and hands its layout back through `column`, so the caller can append rows
    // below the instruction.
    auto* page = new QWidget(parent);
    *column = new QVBoxLayout(page);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(12);
    (*column)->addWidget(styledLabel(
        QStringLiteral("Na telefonie wejdź w Opcje programisty → Debugowanie bezprzewodowe → ") + lastStep,
        10, QFont::Normal, ColorRole::secondary, page, true));
    return page;
}

}  // namespace

// The QR code on white, inset 10, in a rounded frame; drawn without smoothing.
class WirelessAdbPairSheet::QrView : public QWidget {
  public:
    explicit QrView(QWidget* parent) : QWidget(parent) { setFixedSize(qrSide + 20, qrSide + 20); }
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }
    const QImage& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Without an image not even the white frame is drawn.
        if (image_.isNull()) return;
        QPainter painter(this);
        paintRoundedCard(painter, rect(), 12, Qt::white, color(ColorRole::primary, 0.12), 1.0);
        // Smoothing would blur the edges of the modules when the image is scaled, making the code
        // harder to scan.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(10, 10, qrSide, qrSide), image_);
    }

  private:
    QImage image_;
};

// Builds the widgets only; no session starts here. The services are fetched once and passed to the
// state of every presentation.
WirelessAdbPairSheet::WirelessAdbPairSheet(std::function<void()> close, QWidget* parent)
    : QWidget(parent), close_(std::move(close)), services_(WirelessAdbServices::standard()) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panelBackground());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSizeConstraint(QLayout::SetNoConstraint);  // shares the panel's window
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(
        new SymbolView(QStringLiteral("antenna.radiowaves.left.and.right"), 15, ColorRole::accent));
    header->addWidget(styledLabel(QStringLiteral("Parowanie ADB przez Wi-Fi"), 13, QFont::DemiBold,
                                  ColorRole::primary, this));
    header->addStretch(1);
    column->addLayout(header);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(0);
    qrTab_ = segment(title(WirelessAdbPairMode::qr), this);
    codeTab_ = segment(title(WirelessAdbPairMode::code), this);
    auto* group = new QButtonGroup(this);
    // Checking one tab unchecks the other, and a click on the current tab can't leave both
    // unchecked.
    group->setExclusive(true);
    group->addButton(qrTab_);
    group->addButton(codeTab_);
    qrTab_->setChecked(true);
    tabs->addWidget(qrTab_, 1);
    tabs->addWidget(codeTab_, 1);
    column->addLayout(tabs);
    // The click has already checked the tab; the state gets the new mode, and refresh() shows the
    // page that belongs to it.
    connect(qrTab_, &QPushButton::clicked, this, [this] {
        if (state_) state_->changeMode(WirelessAdbPairMode::qr, closeAction());
    });
    connect(codeTab_, &QPushButton::clicked, this, [this] {
        if (state_) state_->changeMode(WirelessAdbPairMode::code, closeAction());
    });

    QVBoxLayout* qr = nullptr;
    qrPage_ = modePage(QStringLiteral("Paruj urządzenie za pomocą kodu QR."), &qr, this);
    qrView_ = new QrView(qrPage_);
    qr->addWidget(qrView_, 0, Qt::AlignHCenter);
    column->addWidget(qrPage_);

    QVBoxLayout* code = nullptr;
    codePage_ = modePage(QStringLiteral("Paruj urządzenie za pomocą kodu parowania."), &code, this);
    hostField_ = new QLineEdit(codePage_);
    hostField_->setPlaceholderText(QStringLiteral("192.168.1.35:37123"));
    code->addWidget(fieldColumn(QStringLiteral("Adres IP i port parowania (np. 192.168.1.35:37123)"),
                                hostField_, codePage_));
    codeField_ = new QLineEdit(codePage_);
    codeField_->setPlaceholderText(QStringLiteral("123456"));
    code->addWidget(fieldColumn(QStringLiteral("6-cyfrowy kod parowania Wi-Fi"), codeField_, codePage_));
    column->addWidget(codePage_);
    // textEdited fires for the user's typing but not for setText(), so filling the field in
    // refresh() doesn't write back into the state.
    connect(hostField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (state_) state_->hostPort = text.toStdString();
    });
    connect(codeField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (state_) state_->pairingCode = text.toStdString();
    });

    status_ = styledLabel(QString(), 10, QFont::Normal, ColorRole::secondary, this, true);
    // Status texts are shown literally, so characters such as "<" aren't taken for markup.
    status_->setTextFormat(Qt::PlainText);
    column->addWidget(status_);
    statusDetail_ = styledLabel(QString(), 10, QFont::Normal, ColorRole::secondary, this, true);
    statusDetail_->setTextFormat(Qt::PlainText);
    // The detail can be selected with the mouse, for copying.
    statusDetail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(statusDetail_);

    auto* buttons = new QHBoxLayout;
    cancelButton_ = sheetButton(QStringLiteral("Anuluj"), ButtonLook::standard, this);
    buttons->addWidget(cancelButton_);
    buttons->addStretch(1);
    newQrButton_ = sheetButton(QStringLiteral("Nowy kod QR"), ButtonLook::bordered, this);
    buttons->addWidget(newQrButton_);
    pairButton_ = sheetButton(QStringLiteral("Sparuj"), ButtonLook::prominent, this);
    buttons->addWidget(pairButton_);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(cancelButton_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(newQrButton_, &QPushButton::clicked, this, [this] {
        if (state_) state_->startQrSession(closeAction());
    });
    connect(pairButton_, &QPushButton::clicked, this, [this] {
        if (state_) state_->pair(closeAction());
    });
    // Without a state yet, this shows the QR tab with no image and hides the code page and both
    // status lines.
    refresh();
}

std::function<void()> WirelessAdbPairSheet::closeAction() {
    // The callback may be called after the sheet is gone: the guarded pointer is then null and the
    // call does nothing. close_ is looked up at the time of the call, and an empty one is skipped.
    return [sheet = QPointer<WirelessAdbPairSheet>(this)] {
        if (sheet && sheet->close_) sheet->close_();
    };
}

void WirelessAdbPairSheet::cancel() {
    // The session ends before the close callback runs, so it doesn't depend on that callback
    // hiding the sheet.
    if (state_) state_->stopQrSession();
    if (close_) close_();
}

void WirelessAdbPairSheet::presented(const std::optional<std::string>& activeDeviceAddress) {
    // The previous presentation's session must end before its state is replaced, as the sheet has
    // no other handle to it.
    if (state_) state_->stopQrSession();
    state_ = WirelessAdbPairState::make(services_);
    // The callback is stored inside the state itself; a shared pointer captured there would keep
    // the state alive for good, so it holds a weak one. The test for a non-null state_ also keeps
    // an expired pointer from matching an empty one.
    std::weak_ptr<WirelessAdbPairState> weak = state_;
    state_->onChange = [sheet = QPointer<WirelessAdbPairSheet>(this), weak] {
        // A pairing by code may answer into an earlier presentation: only the shown one draws.
        if (sheet && sheet->state_ && sheet->state_ == weak.lock()) sheet->refresh();
    };
    // Fills in the active device's address with a trailing colon, so the user has just the pairing
    // port to add.
    if (activeDeviceAddress && !activeDeviceAddress->empty()) state_->hostPort = *activeDeviceAddress + ":";
    raised_ = true;
    refresh();
    // Starts the session here only if the sheet is already on screen, since no show event would
    // follow. Otherwise showEvent() does it, and raised_, set above, allows it to.
    if (isVisible() && state_->mode == WirelessAdbPairMode::qr) state_->startQrSession(closeAction());
}

void WirelessAdbPairSheet::dismissed() {
    // Cleared so that a later show event, without a new presented(), doesn't start a session.
    raised_ = false;
    if (state_) state_->stopQrSession();
}

// Starts a session only for a raised sheet in QR mode that has none running; the last test avoids
// a second start on repeated show events.
void WirelessAdbPairSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Back on screen (the panel reopened): a fresh code, as the old one stopped with the hide.
    if (raised_ && state_ && state_->mode == WirelessAdbPairMode::qr && !state_->qrSession)
        state_->startQrSession(closeAction());
}

void WirelessAdbPairSheet::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // raised_ stays set, so a sheet hidden along with its panel resumes on the next show event.
    if (state_) state_->stopQrSession();
}

void WirelessAdbPairSheet::keyPressEvent(QKeyEvent* event) {
    // Escape closes the sheet like "Anuluj", not the panel under it.
    if (event->key() == Qt::Key_Escape) {
        // Returning without the base call leaves the event accepted, so it doesn't travel on to
        // the parent widget.
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

QPushButton* WirelessAdbPairSheet::modeButton(WirelessAdbPairMode mode) const {
    return mode == WirelessAdbPairMode::qr ? qrTab_ : codeTab_;
}

bool WirelessAdbPairSheet::statusIsSuccess() const {
    // Success is recognised by the word in the status text: rewording that message without
    // changing this search would lose the green colour.
    return state_ && state_->status.find("Sparowano") != std::string::npos;
}

bool WirelessAdbPairSheet::qrShown() const {
    // isVisibleTo() ignores whether the sheet's window is shown; it tells whether the QR page
    // would be visible in it.
    return qrPage_->isVisibleTo(this) && !qrView_->image().isNull();
}

// Redraws every part from state_, and may be called at any time, with or without a state.
void WirelessAdbPairSheet::refresh() {
    const bool qrMode = !state_ || state_->mode == WirelessAdbPairMode::qr;
    // Both calls are needed: an exclusive group ignores unchecking its checked button, so on a
    // switch to the code tab it's the second call that moves the mark.
    qrTab_->setChecked(qrMode);
    codeTab_->setChecked(!qrMode);
    qrPage_->setVisible(qrMode);
    codePage_->setVisible(!qrMode);
    newQrButton_->setVisible(qrMode);
    pairButton_->setVisible(!qrMode);
    qrView_->setImage(state_ ? state_->qrImage : QImage());
    const QString host = state_ ? QString::fromStdString(state_->hostPort) : QString();
    // Set only when different, because setText() moves the cursor to the end and would disturb
    // someone typing in the middle.
    if (hostField_->text() != host) hostField_->setText(host);
    const QString code = state_ ? QString::fromStdString(state_->pairingCode) : QString();
    if (codeField_->text() != code) codeField_->setText(code);
    const bool pairing = state_ && state_->isPairing;
    pairButton_->setText(pairing ? QStringLiteral("Parowanie…") : QStringLiteral("Sparuj"));
    // Disabled during a pairing, so a second click can't start another one.
    pairButton_->setEnabled(!pairing);
    const QString status = state_ ? QString::fromStdString(state_->status) : QString();
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
    // The error test comes first, so a status that matches both tests is red.
    setLabelColor(status_, statusIsError()     ? ColorRole::red
                           : statusIsSuccess() ? ColorRole::green
                                               : ColorRole::secondary);
    const QString detail = state_ ? QString::fromStdString(state_->statusDetail) : QString();
    statusDetail_->setText(detail);
    statusDetail_->setVisible(!detail.isEmpty());
}

}  // namespace daverost::panel
