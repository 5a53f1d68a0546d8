/*
 * Lays out four toggle tiles in a two-by-two grid under a caption and ties them to the panel's
 * state. Control runs both ways: a tile's callback passes the requested value to one of the
 * actions, while refresh() pushes the current PanelState into the caption and tiles. The
 * constructor sets no titles, so refresh() has to run before the section has readable text.
 */
#include "panel/SettingsSection.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "panel/CompactToggleTile.h"
#include "panel/PanelWidgets.h"

namespace daverost::panel {

SettingsSection::SettingsSection(PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 0, 14, 0);
    column->setSpacing(5);
    caption_ = sectionHeader(QString(), this);
    column->addWidget(caption_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // The callback captures `this` and looks the action up when the tile calls it, so it uses the
    // section's own copy.
    clipboard_ = new CompactToggleTile(
        QStringLiteral("doc.on.doc"), [this](bool on) { perform(actions_.setClipboardSyncEnabled, on); },
        this);
    notifications_ = new CompactToggleTile(
        QStringLiteral("bell"), [this](bool on) { perform(actions_.setNotificationsEnabled, on); }, this);
    audio_ = new CompactToggleTile(
        QStringLiteral("speaker.wave.2"), [this](bool on) { perform(actions_.setAudioSyncEnabled, on); },
        this);
    autoMount_ = new CompactToggleTile(
        QStringLiteral("externaldrive.connected.to.line.below"),
        [this](bool on) { perform(actions_.setAutoMount, on); }, this);
    grid->addWidget(clipboard_, 0, 0);
    grid->addWidget(notifications_, 0, 1);
    grid->addWidget(audio_, 1, 0);
    grid->addWidget(autoMount_, 1, 1);
    // Equal stretch factors share spare width evenly between the columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
}

void SettingsSection::refresh(const PanelState& state) {
    const bool en = state.english;
    // Upper-cased here because sectionHeader did so only for its initial, empty text; the
    // comparison below needs the same form.
    const QString caption = textIn(en, "Ustawienia", "Settings").toUpper();
    if (caption_->text() != caption) caption_->setText(caption);
    clipboard_->update(textIn(en, "Schowek", "Clipboard"), state.clipboardSyncEnabled);
    notifications_->update(textIn(en, "Powiadomienia", "Notifications"), state.notificationsEnabled);
    audio_->update(textIn(en, "Dźwięk pulpitu", "Desktop Audio"), state.audioSyncEnabled);
    autoMount_->update(textIn(en, "Auto-montuj", "Auto-mount"), state.autoMount);
}

QString SettingsSection::caption() const {
    return caption_->text();
}

}  // namespace daverost::panel
