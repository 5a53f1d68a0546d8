/*
 * Shows the phone's notifications as a header count, a grid of per-app count cells and a short
 * list of rows. refresh copies the counts and the recent notifications out of the panel state;
 * clicks and menus that come later work on these copies and look up the cell's app by position.
 * Cells are made on demand, reused, and hidden when there are fewer apps, while placeCells lays
 * out those in use when their number or the column count changes.
 */
#include "panel/NotificationsSection.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

#include "app/HandoffChoice.h"
#include "panel/NotificationCountCell.h"
#include "panel/NotificationRow.h"
#include "panel/NotificationRules.h"
#include "panel/PanelWidgets.h"

namespace daverost::panel {

namespace {

// refresh, cellApp and hasCell all cut the counts at this number, so a click can only reach an app
// that the grid shows.
constexpr std::size_t gridCells = 6;
constexpr std::size_t listedRows = 4;
constexpr int cellMinimumWidth = 110;
constexpr int gridSpacing = 6;
// The card's content width in the panel (368 less the card's outer and inner margins).
constexpr int defaultContentWidth = 368 - 2 * 14 - 2 * 10;

// n columns need n * 110 + (n - 1) * 6 pixels; adding one gap to the width turns this into a plain
// division. A width of 320 gives 326 / 116 = 2 columns, and a third fits from 342 on (348 / 116 =
// 3). A narrower widget still gets one column.
int adaptiveColumns(int width) {
    return std::max(1, (width + gridSpacing) / (cellMinimumWidth + gridSpacing));
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

NotificationsSection::NotificationsSection(PanelActions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), rows_(nullptr) {
    auto* layout = column(this, 8);

    auto* header = new QHBoxLayout;
    header->addWidget(new SymbolView(QStringLiteral("bell.badge.fill"), 11, ColorRole::secondary, 1.0, this));
    header_ = new QLabel(this);
    header_->setFont(systemFont(11, QFont::DemiBold));
    QPalette palette = header_->palette();
    palette.setColor(QPalette::WindowText, color(ColorRole::secondary));
    header_->setPalette(palette);
    header->addWidget(header_);
    header->addStretch(1);
    layout->addLayout(header);

    grid_ = new QWidget(this);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(gridSpacing);
    gridLayout_->setVerticalSpacing(gridSpacing);
    layout->addWidget(grid_);

    list_ = new QWidget(this);
    // The row list needs the column of list_, so it starts with a null layout in the initializer
    // list and gets its real one here, before refresh can use it.
    rows_ = KeyedRowList<Uuid, NotificationRow>(column(list_, 5));
    layout->addWidget(list_);
}

void NotificationsSection::refresh(const PanelState& state) {
    const QString header =
        QStringLiteral("Powiadomienia na telefonie (%1)")
            .arg(notificationHeaderCount(state.totalNotificationCount, state.recentNotifications.size()));
    if (header_->text() != header) header_->setText(header);
    counts_ = state.notificationCounts;
    recent_ = state.recentNotifications;

    const std::size_t shown = std::min(counts_.size(), gridCells);
    while (cells_.size() < shown) {
        // The cell keeps its position, not its app: the same cell may stand for another app after
        // the next refresh, and the click looks up the current one.
        const int index = static_cast<int>(cells_.size());
        auto* cell = new NotificationCountCell(grid_);
        connect(cell, &QAbstractButton::clicked, this, [this, index] { openFromCell(index, false); });
        attachContextMenu(cell, [this, index] { return cellMenu(index); });
        cells_.push_back(cell);
    }
    for (std::size_t i = 0; i < shown; ++i) {
        cells_[i]->update(QString::fromStdString(counts_[i].app), static_cast<long long>(counts_[i].count));
    }
    if (shown != shownCells_) {
        shownCells_ = shown;
        // adaptiveColumns returns at least 1, so 0 never equals its result and placeCells cannot
        // return early.
        columns_ = 0;  // placed again below
    }
    placeCells();
    grid_->setVisible(shown > 0);

    std::vector<PhoneNotificationItem> listed(
        recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(std::min(recent_.size(), listedRows)));
    rows_.sync(
        listed, [](const PhoneNotificationItem& item) { return item.id; },
        [this](const PhoneNotificationItem&) { return new NotificationRow(actions_, list_); },
        [&state](NotificationRow& row, const PhoneNotificationItem& item) {
            row.update(item, state.expandedNotificationIds.count(item.id) != 0);
        });
    list_->setVisible(!listed.empty());
}

void NotificationsSection::placeCells() {
    const int width = grid_->width() > 0 ? grid_->width() : defaultContentWidth;
    const int columns = adaptiveColumns(width);
    if (columns == columns_) return;
    columns_ = columns;
    for (auto* cell : cells_) gridLayout_->removeWidget(cell);
    // Stretch left on a column that is no longer used would still claim width, so all are cleared
    // before the current ones are set.
    for (int c = 0; c < gridLayout_->columnCount(); ++c) gridLayout_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const bool shown = i < shownCells_;
        cells_[i]->setVisible(shown);
        if (!shown) continue;
        const int index = static_cast<int>(i);
        // Cells fill the grid row by row: with 2 columns, cell 3 lands in row 1, column 1.
        gridLayout_->addWidget(cells_[i], index / columns, index % columns);
    }
    for (int c = 0; c < columns; ++c) gridLayout_->setColumnStretch(c, 1);
}

void NotificationsSection::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (shownCells_ > 0 && adaptiveColumns(grid_->width()) != columns_) placeCells();
}

// The pointer leads into counts_ and is valid only until the next refresh replaces that vector.
const std::string* NotificationsSection::cellApp(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= std::min(counts_.size(), gridCells)) return nullptr;
    return &counts_[static_cast<std::size_t>(index)].app;
}

bool NotificationsSection::hasCell(const std::string& app) const {
    const auto shown = counts_.begin() + static_cast<std::ptrdiff_t>(std::min(counts_.size(), gridCells));
    // This compares names exactly, since both come from the counts; matchingNotification ignores
    // letter case.
    return std::any_of(counts_.begin(), shown,
                       [&](const NotificationCount& count) { return count.app == app; });
}

void NotificationsSection::openFromCell(int index, bool forceDesktop) {
    if (const std::string* app = cellApp(index)) openApp(*app, forceDesktop);
}

void NotificationsSection::openApp(const std::string& app, bool forceDesktop) {
    if (!hasCell(app)) return;
    const PhoneNotificationItem* match = matchingNotification(recent_, app);
    // An app may have a count but no recent notification; then only its name is passed on. With
    // forceDesktop the package name is held back even if there is a match, while the notification
    // key is still sent.
    const auto notifKey = match != nullptr ? match->notifKey : std::nullopt;
    const auto packageName =
        (match != nullptr && !forceDesktop) ? match->packageName : std::optional<std::string>();
    perform(actions_.openPhoneNotification, notifKey, std::optional(app), packageName, forceDesktop);
}

std::unique_ptr<QMenu> NotificationsSection::cellMenu(int index) {
    auto menu = std::make_unique<QMenu>();
    const std::string* app = cellApp(index);
    // A cell without an app gives an empty menu, not null.
    if (app == nullptr) return menu;
    // The cells are reused as the counts change: the entries name the cell's app, and act only
    // while it still has a cell.
    const PhoneNotificationItem* match = matchingNotification(recent_, *app);
    if (match != nullptr && match->packageName) {
        const VirtualAppTask record = packageRecord(*match->packageName, *app);
        // The app name and the record are copied into the action, because a refresh may replace
        // the vectors while the menu is open.
        menu->addAction(QStringLiteral("Pokaż w aplikacji"), [this, app = *app, record] {
            if (hasCell(app)) perform(actions_.openSingleAppWindow, record);
        });
    }
    menu->addAction(QStringLiteral("Otwórz w DeX"), [this, app = *app] { openApp(app, true); });
    return menu;
}

QString NotificationsSection::headerText() const {
    return header_->text();
}

std::vector<NotificationCountCell*> NotificationsSection::cells() const {
    return {cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(shownCells_)};
}

}  // namespace daverost::panel
