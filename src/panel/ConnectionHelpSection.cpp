#include "panel/ConnectionHelpSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "panel/PanelWidgets.h"

namespace daverost::panel {

ConnectionHelpSection::ConnectionHelpSection(std::function<void()> showPairing, std::function<void()> quit,
                                             QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 0, 14, 12);
    column->setSpacing(6);
    caption_ = sectionHeader(QString(), this);
    column->addWidget(caption_);

    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(6);
    qrTile_ =
        macActionTile(QStringLiteral("qrcode"), QStringLiteral("Sparuj QR"), std::move(showPairing), this);
    qrTitle_ = qrTile_->findChild<QLabel*>();
    firstRow_->addWidget(qrTile_);
    column->addLayout(firstRow_);

    secondRow_ = new QHBoxLayout;
    secondRow_->setSpacing(6);
    quitTile_ = new HoverTileButton(std::move(quit), this);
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
    update(false, false);
}

void ConnectionHelpSection::update(bool english, bool isPaired) {
    caption_->setText(
        (english ? QStringLiteral("Connection & Help") : QStringLiteral("Połączenie i pomoc")).toUpper());
    const QString qr = isPaired ? (english ? QStringLiteral("QR Code") : QStringLiteral("Kod QR"))
                                : (english ? QStringLiteral("Pair QR") : QStringLiteral("Sparuj QR"));
    qrTitle_->setText(qr);
    qrTile_->setAccessibleName(qr);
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
