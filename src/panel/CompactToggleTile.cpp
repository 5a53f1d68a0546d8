/*
 * Builds one row of symbol, title and switch and keeps it in step with the setting it stands for.
 * A click reports the new value through the callback, while update() pushes the current value back
 * into the row. Each part is touched only when it differs, so update() can be called often at
 * little cost.
 */
#include "panel/CompactToggleTile.h"

#include <QHBoxLayout>
#include <QLabel>

#include "panel/MiniSwitch.h"
#include "panel/SheetWidgets.h"

namespace daverost::panel {

CompactToggleTile::CompactToggleTile(const QString& icon, std::function<void(bool)> setValue, QWidget* parent)
    : CardFrame(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 7, 9, 7);
    row->setSpacing(6);
    symbol_ = new SymbolView(icon, 11.5, ColorRole::secondary, 1.0, this);
    symbol_->setBoxWidth(15);
    symbolColor_ = color(ColorRole::secondary);
    row->addWidget(symbol_);
    title_ = styledLabel(QString(), 11.5, QFont::Medium, ColorRole::primary, this);
    row->addWidget(title_);
    row->addStretch(1);
    row->addSpacing(2);
    switch_ = new MiniSwitch(this);
    // Only the user's flip writes the setting; showing the state does not.
    connect(switch_, &QAbstractButton::clicked, this, [setValue = std::move(setValue)](bool on) {
        if (setValue) setValue(on);
    });
    row->addWidget(switch_);
}

void CompactToggleTile::update(const QString& title, bool on) {
    if (title_->text() != title) {
        title_->setText(title);
        switch_->setAccessibleName(title);
    }
    // setChecked() emits toggled() but not clicked(), so this does not reach the setValue
    // callback.
    if (switch_->isChecked() != on) {
        switch_->setChecked(on);
        switch_->update();
    }
    const ColorRole role = on ? ColorRole::accent : ColorRole::secondary;
    // Compares resolved colours rather than roles, so a role whose colour has changed since the
    // last call is applied too.
    if (color(role) != symbolColor_) {
        symbolColor_ = color(role);
        symbol_->setColor(role);
    }
}

QString CompactToggleTile::title() const {
    return title_->text();
}

}  // namespace daverost::panel
