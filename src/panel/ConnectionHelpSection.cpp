/*
 * Lays out two rows of tiles under a caption and keeps their texts in the current language. The
 * constructor wires each tile to its callback once; update() then rewrites texts, tooltips and
 * accessible names and leaves the callbacks alone. Title labels that macActionTile() creates
 * inside a tile are looked up at construction and kept as pointers, so update() can write to them
 * directly. The tiles own these labels, so the pointers hold as long as the tiles do.
 */
#include "panel/ConnectionHelpSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"

namespace daverost::panel {

ConnectionHelpSection::ConnectionHelpSection(Actions actions, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 0, 14, 12);
    column->setSpacing(6);
    caption_ = sectionHeader(QString(), this);
    column->addWidget(caption_);

    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(6);
    qrTile_ = macActionTile(QStringLiteral("qrcode"), QStringLiteral("Sparuj QR"),
                            std::move(actions.showPairing), this);
    // findChild() returns the first QLabel inside the tile, or null if there is none. update()
    // writes through this pointer unchecked, so the tile has to contain a title label.
    qrTitle_ = qrTile_->findChild<QLabel*>();
    firstRow_->addWidget(qrTile_);
    adbTile_ = macActionTile(QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("ADB Wi-Fi"),
                             std::move(actions.showWirelessAdb), this);
    // Set once here because this title is the same in both languages and update() does not touch
    // it.
    adbTile_->setAccessibleName(QStringLiteral("ADB Wi-Fi"));
    firstRow_->addWidget(adbTile_);
    addDeviceTile_ = macActionTile(QStringLiteral("plus.circle"), QStringLiteral("Nowe urz."),
                                   std::move(actions.addDevice), this);
    firstRow_->addWidget(addDeviceTile_);
    column->addLayout(firstRow_);

    secondRow_ = new QHBoxLayout;
    secondRow_->setSpacing(6);
    wizardTile_ = macActionTile(QStringLiteral("sparkles"), QStringLiteral("Kreator"),
                                std::move(actions.showWizard), this);
    wizardTitle_ = wizardTile_->findChild<QLabel*>();
    secondRow_->addWidget(wizardTile_);
    guideTile_ = macActionTile(QStringLiteral("book.closed"), QStringLiteral("Przewodnik"),
                               std::move(actions.showGuide), this);
    guideTitle_ = guideTile_->findChild<QLabel*>();
    secondRow_->addWidget(guideTile_);
    // Quit is assembled by hand from a symbol and a label, with a stretch on either side to centre
    // them, and its label is stored directly instead of being searched for.
    quitTile_ = new HoverTileButton(std::move(actions.quit), this);
    auto* quitRow = new QHBoxLayout(quitTile_);
    quitRow->setContentsMargins(6, 8, 6, 8);
    quitRow->setSpacing(5);
    quitRow->addStretch(1);
    quitRow->addWidget(new SymbolView(QStringLiteral("power"), 11.5, ColorRole::secondary, 1.0, quitTile_));
    quitTitle_ = new QLabel(quitTile_);
    quitTitle_->setFont(systemFont(11.5, QFont::Medium));
    quitRow->addWidget(quitTitle_);
    quitRow->addStretch(1);
    secondRow_->addWidget(quitTile_);
    column->addLayout(secondRow_);
    // Fills the caption and the quit label, which are still empty, and sets the tooltips, in
    // Polish and unpaired. It has to come last, since update() uses the pointers set above.
    update(false, false);
}

void ConnectionHelpSection::update(bool english, bool isPaired) {
    // toUpper() handles the Polish letters too: the caption becomes POŁĄCZENIE I POMOC.
    caption_->setText(
        (english ? QStringLiteral("Connection & Help") : QStringLiteral("Połączenie i pomoc")).toUpper());
    // Once paired, the title drops the call to pair: in English, isPaired gives QR Code, otherwise
    // Pair QR.
    const QString qr = isPaired ? (english ? QStringLiteral("QR Code") : QStringLiteral("Kod QR"))
                                : (english ? QStringLiteral("Pair QR") : QStringLiteral("Sparuj QR"));
    qrTitle_->setText(qr);
    qrTile_->setAccessibleName(qr);
    adbTile_->setToolTip(
        english ? QStringLiteral("Pair wireless ADB over Wi-Fi (for wireless Desktop & Apps)")
                : QStringLiteral(
                      "Sparuj bezprzewodowe debugowanie ADB po Wi-Fi (dla Pulpitu i Aplikacji bez kabla)"));
    setTileTitle(addDeviceTile_, english ? QStringLiteral("Add Device") : QStringLiteral("Nowe urz."));
    addDeviceTile_->setToolTip(english ? QStringLiteral("Add another Android phone or tablet")
                                       : QStringLiteral("Dodaj kolejny telefon lub tablet Android"));
    wizardTitle_->setText(english ? QStringLiteral("Wizard") : QStringLiteral("Kreator"));
    wizardTile_->setAccessibleName(wizardTitle_->text());
    wizardTile_->setToolTip(english ? QStringLiteral("Open setup wizard")
                                    : QStringLiteral("Otwórz kreator konfiguracji pierwszego uruchomienia"));
    guideTitle_->setText(english ? QStringLiteral("Guide") : QStringLiteral("Przewodnik"));
    guideTile_->setAccessibleName(guideTitle_->text());
    guideTile_->setToolTip(english ? QStringLiteral("Quick guide to features and shortcuts")
                                   : QStringLiteral("Krótki przewodnik po funkcjach i skrótach"));
    quitTitle_->setText(english ? QStringLiteral("Quit") : QStringLiteral("Zakończ"));
    quitTile_->setAccessibleName(quitTitle_->text());
}

QString ConnectionHelpSection::caption() const {
    return caption_->text();
}
QString ConnectionHelpSection::qrTitle() const {
    return qrTitle_->text();
}
QString ConnectionHelpSection::quitTitle() const {
    return quitTitle_->text();
}

}  // namespace daverost::panel
