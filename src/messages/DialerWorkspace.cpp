/*
 * Takes a number from typing or from a keypad, then calls it or starts a message to it. The number
 * lives in the model, not in the field: edits, keys and the erase button write it there, and the
 * action buttons read it from there. refresh copies it back into the field, looks up a matching
 * contact and decides which buttons are enabled, so it has to follow a change for that change to
 * show.
 */
#include "messages/DialerWorkspace.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <tuple>

#include "messages/MessagesWidgets.h"
#include "messages/PhoneSmsModel.h"
#include "messages/PhoneTextRules.h"
#include "messages/SystemColors.h"
#include "sync/TextRules.h"

namespace daverost {

namespace {

// Both pointers refer to string literals, which live as long as the program. The symbol is the
// key's face, part of its object name and the text a press appends.
struct Key {
    const char* symbol;
    const char* letters;
};
// The shape has to match the 4 by 3 loops in the constructor. An empty letters string gives no
// second label, while the space under 1 gives a blank one, so that its digit lines up with those
// of 2 and 3.
constexpr std::array<std::array<Key, 3>, 4> keypad{{
    {{{"1", " "}, {"2", "ABC"}, {"3", "DEF"}}},
    {{{"4", "GHI"}, {"5", "JKL"}, {"6", "MNO"}}},
    {{{"7", "PQRS"}, {"8", "TUV"}, {"9", "WXYZ"}}},
    {{{"*", ""}, {"0", "+"}, {"#", ""}}},
}};

// Dimmed and disabled together, as the buttons that need a number are.
void setAvailable(QPushButton* button, bool available, double dimmedOpacity) {
    button->setEnabled(available);
    // A button with no effect, or with one of another kind, gets a new opacity effect, which the
    // button then owns. Later calls find it and change only its opacity.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(effect);
    }
    effect->setOpacity(available ? 1.0 : dimmedOpacity);
}

}  // namespace

DialerWorkspace::DialerWorkspace(PhoneSmsModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->setSpacing(16);
    outer->addStretch();
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("dialerPanel"));
    panel->setStyleSheet(
        QStringLiteral("#dialerPanel { background: rgba(128,128,128,0.08); border-radius: 24px; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 22, 32, 22);
    column->setSpacing(16);

    number_ = new QLineEdit(panel);
    number_->setObjectName(QStringLiteral("dialerNumber"));
    number_->setPlaceholderText(QStringLiteral("Wpisz numer..."));
    number_->setAlignment(Qt::AlignCenter);
    number_->setFrame(false);
    number_->setFixedWidth(280);
    QFont big = number_->font();
    big.setPixelSize(28);
    big.setWeight(QFont::DemiBold);
    number_->setFont(big);
    column->addWidget(number_, 0, Qt::AlignHCenter);

    contactLine_ = new QWidget(panel);
    // refresh hides the avatar and blanks the name when no contact matches; the fixed height keeps
    // the keypad from moving as matches come and go.
    contactLine_->setFixedHeight(26);
    auto* line = new QHBoxLayout(contactLine_);
    line->setContentsMargins(10, 3, 10, 3);
    line->setSpacing(6);
    contactAvatar_ = new ContactAvatarWidget(20, contactLine_);
    contactName_ = makeLabel({}, 12, QFont::Medium, contactLine_);
    contactName_->setObjectName(QStringLiteral("dialerContactName"));
    line->addWidget(contactAvatar_);
    line->addWidget(contactName_);
    column->addWidget(contactLine_, 0, Qt::AlignHCenter);

    auto* keys = new QGridLayout;
    keys->setHorizontalSpacing(18);
    keys->setVerticalSpacing(12);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            const Key& key = keypad[row][col];
            auto* button = new QPushButton(panel);
            button->setObjectName(QStringLiteral("dialerKey") + QString::fromUtf8(key.symbol));
            button->setAccessibleName(QString::fromUtf8(key.symbol));
            // The style's radius of 33 is half of this 66, which makes the key round; the two have
            // to change together.
            button->setFixedSize(66, 66);
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(
                QStringLiteral("QPushButton { border-radius: 33px; border: 1px solid rgba(128,128,128,0.25);"
                               " background: palette(base); }"));
            // The digit large, its letters small beneath it, as on a phone's keypad.
            auto* face = new QVBoxLayout(button);
            face->setContentsMargins(0, 8, 0, 8);
            face->setSpacing(0);
            for (const auto& [text, size, name] :
                 {std::tuple{key.symbol, 22, "digit"}, {key.letters, 9, "letters"}}) {
                if (!*text) continue;
                auto* label = makeLabel(QString::fromUtf8(text), size,
                                        size > 10 ? QFont::Normal : QFont::DemiBold, button);
                label->setObjectName(QString::fromUtf8(name));
                label->setAlignment(Qt::AlignCenter);
                // Mouse events pass the labels by, so a click on the digit or its letters goes to
                // the button itself.
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                face->addWidget(label);
            }
            const std::string symbol = key.symbol;
            // The symbol goes at the end of the model's number, wherever the field's cursor
            // stands: with 12 entered, pressing 3 gives 123.
            connect(button, &QPushButton::clicked, this,
                    [this, symbol] { model_.dialerNumber = model_.dialerNumber.get() + symbol; });
            keys->addWidget(button, row, col);
        }
    }
    column->addLayout(keys);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(18);
    actions->setContentsMargins(0, 4, 0, 0);
    sms_ = makeStyledButton(QStringLiteral("SMS"), "message.fill", accentColor(), QColor(0, 122, 255, 36), 14,
                            panel);
    sms_->setObjectName(QStringLiteral("dialerSmsButton"));
    sms_->setFixedSize(66, 52);
    call_ = makeStyledButton({}, "phone.fill", Qt::white, systemColor(SystemColor::green), 33, panel);
    call_->setObjectName(QStringLiteral("dialerCallButton"));
    call_->setIconSize(QSize(24, 24));
    call_->setFixedSize(66, 66);
    erase_ = makeStyledButton(QStringLiteral("Usuń"), "delete.left.fill", Qt::gray, QColor(128, 128, 128, 15),
                              14, panel);
    erase_->setObjectName(QStringLiteral("dialerDeleteButton"));
    erase_->setFixedSize(66, 52);
    actions->addWidget(sms_);
    actions->addWidget(call_);
    actions->addWidget(erase_);
    column->addLayout(actions);
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch();

    // Only the user's edits arrive here. Text set by refresh does not raise textEdited, so the
    // model is not written again with its own value.
    connect(number_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.dialerNumber = text.toStdString(); });
    connect(sms_, &QPushButton::clicked, this, [this] { model_.startNewSms(model_.dialerNumber); });
    connect(call_, &QPushButton::clicked, this, [this] { model_.dial(model_.dialerNumber); });
    // Works on the model's number, not on the field's selection or cursor, and writes nothing when
    // the number is already empty.
    connect(erase_, &QPushButton::clicked, this, [this] {
        if (!model_.dialerNumber->empty())
            model_.dialerNumber = withoutLastCharacter(model_.dialerNumber.get());
    });
}

void DialerWorkspace::refresh() {
    setTextIfChanged(number_, model_.dialerNumber);
    // An empty number counts as no contact without a lookup.
    const auto contact =
        model_.dialerNumber->empty() ? std::nullopt : model_.contactForNumber(model_.dialerNumber);
    contactAvatar_->setVisible(contact.has_value());
    if (contact) contactAvatar_->setAvatar({contact, contact->name, 20});
    contactName_->setText(contact ? QString::fromStdString(contact->name) : QStringLiteral(" "));
    // Blank and empty are told apart. A number of two spaces leaves nothing to call or write to,
    // so SMS and call are disabled, but erase stays enabled to remove the spaces.
    const bool blank = sync::trimWhitespaceAndNewlines(model_.dialerNumber.get()).empty();
    setAvailable(sms_, !blank, 0.4);
    setAvailable(call_, !blank, 0.45);
    setAvailable(erase_, !model_.dialerNumber->empty(), 0.35);
}

}  // namespace daverost
