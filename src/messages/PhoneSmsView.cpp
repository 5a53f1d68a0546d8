/*
 * Builds the messages window's content once and afterwards only updates it from the model. Clicks
 * write to the model or start a request there; the model's changed signal then leads to refresh,
 * which sets the checked tab, the visible pane, the banner and the status line. The numeric value
 * of PhoneSmsTab links the parts: it is both the button's id and the pane's index. The constructor
 * has to create every part before the first refresh, which uses them without null checks.
 */
#include "messages/PhoneSmsView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "messages/ContactsWorkspace.h"
#include "messages/DialerWorkspace.h"
#include "messages/MessagesWidgets.h"
#include "messages/PhoneSmsModel.h"
#include "messages/SmsWorkspace.h"
#include "messages/SystemColors.h"

namespace daverost {

namespace {

const char* tabSymbol(PhoneSmsTab tab) {
    switch (tab) {
        case PhoneSmsTab::sms:
            return "message.fill";
        case PhoneSmsTab::contacts:
            return "person.crop.circle.fill";
        case PhoneSmsTab::dialer:
            return "phone.fill";
    }
    return "";
}

// Changes one role in a copy of the widget's palette, so its other colours stay as they were.
void setForeground(QWidget* widget, const QColor& color) {
    QPalette colors = widget->palette();
    colors.setColor(QPalette::WindowText, color);
    widget->setPalette(colors);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.4);"));
    return line;
}

}  // namespace

PhoneSmsView::PhoneSmsView(PhoneSmsModel& model, Clock clock, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildToolbar());
    layout->addWidget(divider(this));
    banner_ = buildPermissionBanner();
    bannerDivider_ = divider(this);
    layout->addWidget(banner_);
    layout->addWidget(bannerDivider_);
    panes_ = new QStackedWidget(this);
    sms_ = new SmsWorkspace(model_, std::move(clock), panes_);
    contacts_ = new ContactsWorkspace(model_, panes_);
    dialer_ = new DialerWorkspace(model_, panes_);
    // The order must match the PhoneSmsTab enumerators, because refresh uses the enum value as the
    // index: sms 0, contacts 1, dialer 2. Swapping two lines would show the wrong pane under a
    // tab.
    panes_->addWidget(sms_);
    panes_->addWidget(contacts_);
    panes_->addWidget(dialer_);
    // The panes alone have a stretch factor, so they take the spare height while the toolbar,
    // banner and status line keep theirs.
    layout->addWidget(panes_, 1);
    statusDivider_ = divider(this);
    statusLine_ = buildStatusLine();
    layout->addWidget(statusDivider_);
    layout->addWidget(statusLine_);
    setStyleSheet(thinScrollBarsStyle());

    // Connected once all parts exist, since refresh touches each of them. The direct call that
    // follows shows the model's present state without waiting for a change.
    connect(&model_, &PhoneSmsModel::changed, this, &PhoneSmsView::refresh);
    refresh();
}

QWidget* PhoneSmsView::buildToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("toolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);
    auto* switcher = new QWidget(bar);
    switcher->setObjectName(QStringLiteral("tabSwitcher"));
    // The selector names the switcher, so the grey rounded background is not inherited by the
    // buttons inside it.
    switcher->setStyleSheet(
        QStringLiteral("#tabSwitcher { background: rgba(128,128,128,0.12); border-radius: 16px; }"));
    auto* tabsRow = new QHBoxLayout(switcher);
    tabsRow->setContentsMargins(3, 3, 3, 3);
    tabsRow->setSpacing(4);
    tabs_ = new QButtonGroup(this);
    tabs_->setExclusive(true);
    for (const auto tab : allPhoneSmsTabs) {
        auto* button = new QPushButton(QString::fromStdString(rawValue(tab)), switcher);
        button->setObjectName(QStringLiteral("tab-") + QString::fromStdString(rawValue(tab)));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(
            withGapAfter(symbolIcon(tabSymbol(tab), 12, palette().color(QPalette::Text)), QSize(12, 12), 6));
        // The icon carries its 6 pixel gap within the image, so the size must be 18 by 12; at 12
        // by 12 the picture would be scaled down to make room for the gap.
        button->setIconSize(QSize(12 + 6, 12));
        // Sized for its widest state: the checked label is set in the heavier weight.
        const auto style = [](int weight) {
            return QStringLiteral(
                       "QPushButton { border: none; border-radius: 13px; padding: 6px 14px;"
                       " font-size: 12px; font-weight: %1; background: transparent; }")
                .arg(weight);
        };
        button->setStyleSheet(style(600));
        // Applies the style sheet now. A button not yet shown could otherwise be measured before
        // its font and padding are in force.
        button->ensurePolished();
        button->setMinimumWidth(button->sizeHint().width());
        // Replaces the measuring sheet, while the minimum width set from it remains. A tab
        // therefore does not grow when it is checked and its label goes from weight 500 to 600.
        button->setStyleSheet(style(500) +
                              QStringLiteral("QPushButton:checked { background: %1; color: white;"
                                             " font-weight: 600; }")
                                  .arg(cssColor(accentFill())));
        // The id is the enum value: the click handler casts it back, and refresh finds the button
        // by it.
        tabs_->addButton(button, static_cast<int>(tab));
        tabsRow->addWidget(button);
    }
    // idClicked is emitted for clicks and not for setChecked, so refresh can check a button
    // without writing the tab back to the model.
    connect(tabs_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.selectedTab = static_cast<PhoneSmsTab>(id); });
    row->addWidget(switcher);
    row->addStretch();
    loading_ = new QProgressBar(bar);
    loading_->setObjectName(QStringLiteral("loadingIndicator"));
    // A range from 0 to 0 makes the bar a busy indicator with no percentage.
    loading_->setRange(0, 0);
    loading_->setTextVisible(false);
    loading_->setFixedSize(18, 18);
    row->addWidget(loading_);
    auto* refreshButton =
        makeStyledButton(QStringLiteral("Odśwież"), "arrow.clockwise", palette().color(QPalette::Text),
                         QColor(128, 128, 128, 30), 12, bar);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton, &QPushButton::clicked, this, [this] { model_.refreshAll(); });
    row->addWidget(refreshButton);
    return bar;
}

QWidget* PhoneSmsView::buildPermissionBanner() {
    auto* banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("permissionBanner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(QStringLiteral("#permissionBanner { background: rgba(255,149,0,0.08); }"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* badge = new QLabel(banner);
    badge->setFixedSize(32, 32);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: rgba(255,149,0,0.18); border-radius: 16px;"));
    badge->setPixmap(symbolIcon("lock.shield.fill", 15, systemColor(SystemColor::orange)).pixmap(15, 15));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title =
        makeLabel(QStringLiteral("Android blokuje uprawnienia SMS/Kontaktów dla aplikacji spoza Google Play"),
                  12, QFont::DemiBold, banner);
    auto* steps =
        makeLabel(QStringLiteral("Na telefonie: Ustawienia → Aplikacje → Daverost → ⋮ (prawy górny róg) → "
                                 "Zezwól na ograniczone ustawienia → Uprawnienia."),
                  11, QFont::Normal, banner);
    steps->setObjectName(QStringLiteral("permissionSteps"));
    steps->setWordWrap(true);
    setForeground(steps, secondaryTextColor(palette()));
    texts->addWidget(title);
    texts->addWidget(steps);
    row->addWidget(badge);
    row->addLayout(texts, 1);
    return banner;
}

QWidget* PhoneSmsView::buildStatusLine() {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("statusLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    statusIcon_ = new QLabel(line);
    statusIcon_->setFixedSize(14, 14);
    statusText_ = makeLabel({}, 12, QFont::Medium, line);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setWordWrap(true);
    // Caps the wrapped text at two lines plus 2 pixels: a line spacing of 15 gives 32. A long
    // message then cannot push the panes upwards.
    statusText_->setMaximumHeight(2 * statusText_->fontMetrics().lineSpacing() + 2);
    row->addWidget(statusIcon_);
    row->addWidget(statusText_, 1);
    return line;
}

void PhoneSmsView::refresh() {
    if (auto* button = tabs_->button(static_cast<int>(model_.selectedTab.get()))) button->setChecked(true);
    loading_->setVisible(model_.isLoading);
    const bool permissionMissing = model_.smsPermissionMissing || model_.contactsPermissionMissing;
    banner_->setVisible(permissionMissing);
    bannerDivider_->setVisible(permissionMissing);

    panes_->setCurrentIndex(static_cast<int>(model_.selectedTab.get()));
    // Only the pane on screen is brought up to date, which spares work on each model change. The
    // hidden ones may be stale until their tab is selected and refresh runs for them.
    switch (model_.selectedTab.get()) {
        case PhoneSmsTab::sms:
            sms_->refresh();
            break;
        case PhoneSmsTab::contacts:
            contacts_->refresh();
            break;
        case PhoneSmsTab::dialer:
            dialer_->refresh();
            break;
    }

    const auto& status = model_.statusMessage.get();
    // Without a status the line and its divider are hidden together; the old icon and text stay in
    // the labels and are set anew before they show again.
    statusLine_->setVisible(status.has_value());
    statusDivider_->setVisible(status.has_value());
    if (status) {
        const bool error = model_.isStatusError;
        const QColor color = error ? systemColor(SystemColor::orange) : systemColor(SystemColor::green);
        statusIcon_->setPixmap(
            symbolIcon(error ? "exclamationmark.triangle.fill" : "checkmark.circle.fill", 14, color)
                .pixmap(14, 14));
        statusText_->setText(QString::fromStdString(*status));
        // The error text takes the orange adapted to the window's background for legibility. A
        // success shows green in its icon only, with the text in the secondary colour.
        setForeground(statusText_, error ? readableTextColor(color, palette().color(QPalette::Window),
                                                             palette().color(QPalette::WindowText))
                                         : secondaryTextColor(palette()));
    }
}

void PhoneSmsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and start no request. Those caused by the program's own show() do, and the window
    // controller relies on this.
    if (!event->spontaneous()) model_.refreshAll();
}

}  // namespace daverost
