/*
 * Shows one phone notification as a row: app, time, title and text in a clickable area, with
 * dismiss and expand buttons beside it. update() stores the item and fills the labels, and the
 * click handlers read that stored item when they run, so a row can be reused for another
 * notification without being reconnected. Whether it is expanded is not kept here: the button
 * reports the wish through an action, and the result comes back as an argument of update().
 */
#include "panel/NotificationRow.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "app/HandoffChoice.h"
#include "panel/ElidedLabel.h"
#include "panel/LineLimitedLabel.h"
#include "panel/NotificationRules.h"
#include "panel/PanelWidgets.h"

namespace daverost::panel {

namespace {

// A borderless button that draws only its label.
class PlainButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;
    // All sizes come from the layout inside the button, including the height for a given width, so
    // wrapped text can make it taller. Without a layout the hints are invalid and the height is
    // -1.
    QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() != nullptr ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() != nullptr && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return layout() != nullptr ? layout()->totalHeightForWidth(width) : -1;
    }

  protected:
    // QAbstractButton leaves painting to its subclasses, so an override is required; the child
    // labels draw themselves.
    void paintEvent(QPaintEvent*) override {}
};

QLabel* label(double size, QFont::Weight weight, ColorRole role, QWidget* parent) {
    auto* text = new QLabel(parent);
    // Markup in a text is shown as typed instead of being interpreted.
    text->setTextFormat(Qt::PlainText);
    text->setFont(systemFont(size, weight));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color(role));
    text->setPalette(palette);
    return text;
}

// Gives the local time of day without the date, so notifications from different days can show the
// same time. A short format of "HH:mm:ss" becomes "HH:mm", and "H.mm.ss" becomes "H.mm".
QString shortTime(TimePoint date) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // Hours and minutes in the user's order and separators; a locale whose short form carries
    // seconds loses them.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(millis).time(), format);
}

}  // namespace

NotificationRow::NotificationRow(const PanelActions& actions, QWidget* parent)
    : QWidget(parent), actions_(actions) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    row->setAlignment(Qt::AlignTop);

    content_ = new PlainButton(this);
    content_->setCursor(Qt::ArrowCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    content_->setSizePolicy(policy);
    auto* lines = new QVBoxLayout(content_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    // The app's name takes what the time leaves and ends in "…"; it never widens the row.
    app_ = new ElidedLabel(1, content_);
    styleText(app_, 10.5, QFont::DemiBold, ColorRole::accent);
    app_->setAttribute(Qt::WA_TransparentForMouseEvents);
    app_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(app_, 1);
    first->addSpacing(4);
    time_ = label(9.5, QFont::Normal, ColorRole::secondary, content_);
    time_->setFont(systemFont(9.5, QFont::Normal, true));
    first->addWidget(time_);
    lines->addLayout(first);
    title_ = new LineLimitedLabel(systemFont(11.5, QFont::DemiBold), color(ColorRole::primary), 1, content_);
    lines->addWidget(title_);
    text_ = new LineLimitedLabel(systemFont(11), color(ColorRole::secondary), 2, content_);
    lines->addWidget(text_);
    row->addWidget(content_, 1, Qt::AlignTop);
    // Reads item_ at the click, so it acts on what the row shows then. It passes the package name
    // and false, whereas the DeX entry of the menu passes no package and true.
    connect(content_, &QAbstractButton::clicked, this, [this] {
        perform(actions_.openPhoneNotification, item_.notifKey, std::optional(item_.app), item_.packageName,
                false);
    });
    attachContextMenu(content_, [this] { return contextMenu(); });

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    buttons->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Both buttons belong to the row and not to content_, so pressing them does not also open the
    // notification.
    dismiss_ = new NotificationActionButton(
        QStringLiteral("xmark"), QStringLiteral("Zamknij powiadomienie"),
        [this] { perform(actions_.dismissNotification, item_.id); }, this);
    buttons->addWidget(dismiss_);
    expand_ = new NotificationActionButton(
        QStringLiteral("chevron.down"), QStringLiteral("Rozwiń całą treść"),
        [this] { perform(actions_.toggleNotificationExpanded, item_.id); }, this);
    buttons->addWidget(expand_);
    row->addLayout(buttons);
}

// The item is stored first, as the click handlers and the menu work from it. A line limit of 0
// lets the title and text take all the lines they need; collapsed, they get one and two.
void NotificationRow::update(const PhoneNotificationItem& item, bool expanded) {
    item_ = item;
    const QString app = QString::fromStdString(item.app);
    if (app_->text() != app) app_->setText(app);
    const QString time = shortTime(item.date);
    if (time_->text() != time) time_->setText(time);
    const bool showsTitle = showsNotificationTitle(item);
    title_->setVisible(showsTitle);
    // A hidden title is emptied as well, so no title of an earlier notification stays behind in a
    // reused row.
    title_->setText(showsTitle ? QString::fromStdString(item.title) : QString());
    title_->setMaxLines(expanded ? 0 : 1);
    const bool hasText = !item.text.empty();
    text_->setVisible(hasText);
    text_->setText(QString::fromStdString(item.text));
    text_->setMaxLines(expanded ? 0 : 2);
    // Depends on there being any text, not on whether it was cut, so a short text that fits has
    // the button too.
    expand_->setVisible(hasText);
    // The symbol and its description tell what the next click will do, not the current state.
    if (expanded) {
        expand_->setSymbol(QStringLiteral("chevron.up"), QStringLiteral("Zwiń treść"));
    } else {
        expand_->setSymbol(QStringLiteral("chevron.down"), QStringLiteral("Rozwiń całą treść"));
    }
}

// Builds a new menu from the current item and hands it to the caller, who owns it; it has no
// parent widget.
std::unique_ptr<QMenu> NotificationRow::contextMenu() {
    auto menu = std::make_unique<QMenu>();
    // The entries carry the notification they were opened on, not the row.
    const PhoneNotificationItem item = item_;
    // Held by reference, unlike the item, so the actions must live at least as long as the menu.
    const PanelActions& actions = actions_;
    // Guards the dereference in the handler: without a package name, or with an empty one, the
    // entry is left out.
    if (item.packageName && !item.packageName->empty()) {
        menu->addAction(QStringLiteral("Pokaż w aplikacji"), [&actions, item] {
            perform(actions.openSingleAppWindow, packageRecord(*item.packageName, item.app));
        });
    }
    menu->addAction(QStringLiteral("Otwórz w DeX"), [&actions, item] {
        perform(actions.openPhoneNotification, item.notifKey, std::optional(item.app),
                std::optional<std::string>(), true);
    });
    return menu;
}

QString NotificationRow::appText() const {
    return app_->text();
}

QString NotificationRow::timeText() const {
    return time_->text();
}

void NotificationRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painted beneath the child widgets, which Qt draws after their parent.
    paintRoundedCard(painter, rect(), 8, color(ColorRole::primary, 0.04), Qt::transparent, 0);
}

}  // namespace daverost::panel
