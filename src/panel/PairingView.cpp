/*
 * Builds the pairing sheet once in the constructor and from then on redraws it through update(),
 * the one place where a payload becomes a QR image, a key preview and a stored key. Clicks and
 * typing change hardly anything here: they call the functions in actions_, and the owner answers
 * by calling update() with new values. Showing the sheet calls preparePairing, and until a payload
 * comes in the QR box spins. An action that isn't set is skipped, so a partly filled Actions
 * works.
 */
#include "panel/PairingView.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "panel/PanelRules.h"
#include "panel/PanelStyle.h"
#include "panel/PanelWidgets.h"
#include "panel/QrImage.h"
#include "platform/QrCode.h"
#include "platform/qt/SystemSymbols.h"

namespace daverost::panel {

namespace {

// Inside the 240-wide box this leaves a margin of at least 15 on each side.
constexpr int qrSide = 210;  // at most
// Used twice: to make the image and, in QrBox, to get the module count back from its width. Both
// must use the same value.
constexpr int generatedModuleSize = 10;

QLabel* text(const QString& value, double size, QFont::Weight weight, ColorRole role, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    styleText(label, size, weight, role);
    return label;
}

// A step number in a filled blue circle.
class StepBadge : public QWidget {
  public:
    // The fixed size keeps the circle round whatever the row's layout does.
    StepBadge(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(16, 16); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(ColorRole::blue));
        // Half a pixel in on each side, so the antialiased edge isn't cut off at the widget's
        // border.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(Qt::white);
        painter.setFont(systemFont(10, QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }

  private:
    int number_;
};

}  // namespace

// The rounded box that holds the QR code, or a spinner until there is one.
class PairingView::QrBox : public QWidget {
  public:
    explicit QrBox(QWidget* parent) : QWidget(parent), spinner_(new Spinner(20, this)) {
        // The box sits at (10, 5), so 10 is left at each side, 5 above and 15 below, where the
        // shadow falls.
        setFixedSize(240 + 20, 240 + 20);  // room for the shadow
        // Centred on the box, not on the widget: the box's middle is at y 125, the widget's at
        // 130.
        spinner_->move((width() - spinner_->width()) / 2, (240 - spinner_->height()) / 2 + 5);
    }
    // A null image brings the spinner back, so the same call serves both for showing a code and
    // for taking it away.
    void setImage(const QImage& image) {
        image_ = image;
        spinner_->setVisible(image_.isNull());
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(10, 5, 240, 240);
        // A soft shadow: black at 5 %, blurred about 10, 5 below.
        for (int i = 10; i > 0; i -= 2) {
            // Five layers reach 5, 4, 3, 2 and 1 pixels beyond the box. They overlap towards the
            // middle, so the faint alphas add up there and fade outwards. The lowest edge is 250 +
            // 5 = 255, still within the widget's 260.
            QPainterPath shadow;
            shadow.addRoundedRect(box.translated(0, 5).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0),
                                  16 + i / 2.0, 16 + i / 2.0);
            painter.fillPath(shadow, QColor(0, 0, 0, 3));
        }
        paintRoundedCard(painter, box, 16, controlBackground(), color(ColorRole::primary, 0.10), 1.0);
        if (!image_.isNull()) {
            // A whole number of device pixels per module, on the pixel grid, nearest neighbour:
            // every module is the same sharp square, which cameras read best.
            const double scale = std::max(1.0, painter.deviceTransform().m11());
            // For example, an image 370 wide has 37 modules. At scale 2 there are 420 device
            // pixels to fill, 11 for each module, so the side is 407 / 2 = 203.5. The left edge
            // would be 28.25, or 56.5 device pixels, which rounds to 57 and gives x = 28.5.
            const int modules = std::max(1, image_.width() / generatedModuleSize);
            const int perModule = std::max(1, static_cast<int>(std::floor(qrSide * scale / modules)));
            const double side = perModule * modules / scale;
            const double x = std::round((box.center().x() - side / 2.0) * scale) / scale;
            const double y = std::round((box.center().y() - side / 2.0) * scale) / scale;
            // Both hints were wanted for the card above; left on, they could blur the edges
            // between modules.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.drawImage(QRectF(x, y, side, side), image_);
        }
    }

  private:
    Spinner* spinner_;
    QImage image_;
};

// Quartile correction lets a reader recover about a quarter of the code's data, at the price of
// more modules for the same text.
QImage PairingView::generateQRCode(const QString& value) {
    return qrImage(value, platform::QrCode::Correction::quartile, generatedModuleSize, 1);
}

PairingView::PairingView(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    setFixedWidth(360);
    // Lets the sheet itself take the keyboard focus, so Escape reaches keyPressEvent even when no
    // control has it.
    setFocusPolicy(Qt::StrongFocus);
    // A child widget paints no background of its own by default; without this the panel beneath
    // would show through.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panelBackground());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    // The sheet shares the panel's window: it must not hold the panel at its own height.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    auto* shield =
        new SymbolView(QStringLiteral("shield.lefthalf.filled.badge.checkmark"), 28, ColorRole::blue);
    header->addWidget(shield);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        text(QStringLiteral("Bezpieczne Parowanie"), 13, QFont::DemiBold, ColorRole::primary, this));
    titles->addWidget(text(QStringLiteral("Zeskanuj kod telefonem z systemem Android"), 10, QFont::Normal,
                           ColorRole::secondary, this));
    header->addLayout(titles);
    header->addStretch(1);
    // The shield was made without a parent. Joining the column, which belongs to this widget,
    // gives it one, and so an owner.
    column->addLayout(header);

    qrBox_ = new QrBox(this);
    qrBox_->setObjectName(QStringLiteral("qrBox"));
    column->addWidget(qrBox_, 0, Qt::AlignHCenter);

    auto* steps = new QVBoxLayout;
    steps->setContentsMargins(16, 0, 16, 0);
    steps->setSpacing(6);
    // The stretches at both ends centre each row by its own width, so the two badges need not line
    // up.
    const auto stepRow = [&](int number, const QString& line) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(new StepBadge(number, this));
        row->addWidget(text(line, 12, QFont::Normal, ColorRole::primary, this));
        row->addStretch(1);
        steps->addLayout(row);
    };
    stepRow(1, QStringLiteral("Otwórz aplikację Daverost na telefonie"));
    stepRow(2, QStringLiteral("Kliknij „Sparuj z Makiem” i nakieruj aparat"));
    // A widget rather than a bare layout, so that update() can hide the label, preview and button
    // with one call. manualBox_ is built this way for the same reason.
    keyRow_ = new QWidget(this);
    auto* keyRow = new QHBoxLayout(keyRow_);
    keyRow->setContentsMargins(0, 4, 0, 0);
    keyRow->setSpacing(6);
    keyRow->addStretch(1);
    keyRow->addWidget(text(QStringLiteral("Klucz:"), 10, QFont::Normal, ColorRole::secondary, keyRow_));
    keyPreview_ = text(QString(), 10, QFont::Normal, ColorRole::primary, keyRow_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    keyPreview_->setFont(mono);
    keyRow->addWidget(keyPreview_);
    copy_ = new QPushButton(keyRow_);
    copy_->setFlat(true);
    copy_->setToolTip(QStringLiteral("Kopiuj pełny klucz"));
    copy_->setAccessibleName(QStringLiteral("Kopiuj pełny klucz"));
    copy_->setIcon(
        QIcon(QPixmap::fromImage(platform::symbolImage("doc.on.doc", 11, color(ColorRole::accent), 1.0))));
    copy_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // Passes on the whole stored key, not the shortened text in the label.
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (actions_.copyKey) actions_.copyKey(pskBase64_);
    });
    keyRow->addWidget(copy_);
    keyRow->addStretch(1);
    steps->addWidget(keyRow_);
    column->addLayout(steps);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(0,0,0,30);"));
    column->addWidget(divider);

    manualLink_ = new QPushButton(QStringLiteral("Wprowadź klucz ręcznie"), this);
    manualLink_->setFlat(true);
    manualLink_->setFont(systemFont(10));
    manualLink_->setCursor(Qt::PointingHandCursor);
    manualLink_->setStyleSheet(
        QStringLiteral("QPushButton { color: #007AFF; border: none; background: transparent; }"));
    // Doesn't open the field by itself: that happens when update() is next called with
    // showManualInput true.
    connect(manualLink_, &QPushButton::clicked, this, [this] {
        if (actions_.openManualInput) actions_.openManualInput();
    });
    column->addWidget(manualLink_, 0, Qt::AlignHCenter);

    manualBox_ = new QWidget(this);
    auto* manual = new QVBoxLayout(manualBox_);
    manual->setContentsMargins(16, 0, 16, 0);
    manual->setSpacing(8);
    manual->addWidget(
        text(QStringLiteral("Wklej klucz z telefonu:"), 10, QFont::Normal, ColorRole::secondary, manualBox_));
    auto* entry = new QHBoxLayout;
    field_ = new QLineEdit(manualBox_);
    field_->setPlaceholderText(QStringLiteral("Klucz Base64..."));
    // textEdited comes from the user's typing but not from setText, so the text that update() puts
    // in isn't reported back as a change. confirm_ is made just below; the lambda reads it only
    // when it runs.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& value) {
        confirm_->setEnabled(!value.trimmed().isEmpty());
        if (actions_.manualKeyChanged) actions_.manualKeyChanged(value);
    });
    entry->addWidget(field_, 1);
    confirm_ = new QPushButton(QStringLiteral("Zatwierdź"), manualBox_);
    confirm_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: #007AFF; border: none; border-radius: 5px; "
                       "padding: 4px 10px; }"
                       " QPushButton:disabled { background: rgba(0,122,255,90); }"));
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // Copied before the actions run, since they may lead to update() and change the field. The
        // text goes out untrimmed; trimming only decides whether there is a key at all. With
        // spaces alone nothing is sent and the sheet stays open.
        const QString typed = field_->text();
        if (typed.trimmed().isEmpty()) return;
        if (actions_.confirmManualKey) actions_.confirmManualKey(typed);
        if (actions_.dismiss) actions_.dismiss();
    });
    entry->addWidget(confirm_);
    manual->addLayout(entry);
    column->addWidget(manualBox_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Zamknij"), this);
    connect(close_, &QPushButton::clicked, this, [this] {
        if (actions_.dismiss) actions_.dismiss();
    });
    footer->addWidget(close_);
    footer->addStretch(1);
    column->addLayout(footer);

    // Has to come last: it uses the box, rows, link, field and button made above. It puts the
    // sheet in its empty state, with the spinner on and the key row and manual field hidden.
    update(std::nullopt, false, QString());
}

// Safe to repeat with the same values. The name hides QWidget::update(), so a plain repaint of
// this class needs the qualified call.
void PairingView::update(const std::optional<PairingPayload>& payload, bool showManualInput,
                         const QString& manualKeyInput) {
    if (payload) {
        const QString uri = QString::fromStdString(payload->toUriString());
        // Encoding is done again only for a new URI, or when the last attempt gave no image.
        if (uri != qrText_ || qrImage_.isNull()) {
            qrText_ = uri;
            qrImage_ = generateQRCode(uri);
        }
        pskBase64_ = payload->pskBase64;
        keyPreview_->setText(keyPreview(QString::fromStdString(payload->pskBase64)));
    } else {
        qrText_.clear();
        qrImage_ = QImage();
        pskBase64_.clear();
    }
    qrBox_->setImage(qrImage_);
    keyRow_->setVisible(payload.has_value());
    manualLink_->setVisible(!showManualInput);
    manualBox_->setVisible(showManualInput);
    // Setting an equal text would still move the cursor to the end, which would disturb typing in
    // the middle whenever the owner echoes the input back.
    if (field_->text() != manualKeyInput) field_->setText(manualKeyInput);
    // Needed here too, because setText doesn't trigger the textEdited handler.
    confirm_->setEnabled(!field_->text().trimmed().isEmpty());
}

// Runs at every show, so one view may ask for preparation many times.
void PairingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (actions_.preparePairing) actions_.preparePairing();
}

void PairingView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (actions_.dismiss) actions_.dismiss();
        return;
    }
    // Other keys go to the base class, which lets them travel on to the parent.
    QWidget::keyPressEvent(event);
}

std::optional<QString> PairingView::keyPreviewText() const {
    // isHidden() tells what update() chose even while the whole sheet isn't on screen; isVisible()
    // would then be false. The row is asked because the label keeps its old text when the payload
    // goes.
    if (keyRow_->isHidden()) return std::nullopt;
    return keyPreview_->text();
}
bool PairingView::manualFieldShown() const {
    return !manualBox_->isHidden();
}
bool PairingView::confirmEnabled() const {
    return confirm_->isEnabled();
}
// setText alone is silent, so the signal is sent by hand to run the same handler as real typing.
void PairingView::typeKey(const QString& value) {
    field_->setText(value);
    emit field_->textEdited(value);
}
void PairingView::clickConfirm() {
    // click() does nothing on a disabled button, so a blank field confirms nothing.
    confirm_->click();
}
void PairingView::clickClose() {
    close_->click();
}
void PairingView::clickCopy() {
    copy_->click();
}
void PairingView::clickManualLink() {
    manualLink_->click();
}

}  // namespace daverost::panel
