#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "panel/KeyedRowList.h"
#include "panel/PanelState.h"

class QGridLayout;
class QLabel;
class QMenu;

namespace daverost::panel {

class NotificationCountCell;
class NotificationRow;

// The content of the notifications card: the header with the count, the per-app grid (first
// six apps) and the latest four notifications as rows keyed by their id.
class NotificationsSection : public QWidget {
  public:
    explicit NotificationsSection(PanelActions actions, QWidget* parent = nullptr);
    void refresh(const PanelState& state);

    // The grid's menu for cell `index` (built from the current notifications).
    std::unique_ptr<QMenu> cellMenu(int index);

    // For tests and the benchmark.
    QString headerText() const;
    std::vector<NotificationCountCell*> cells() const;
    const std::vector<NotificationRow*>& rows() const { return rows_.rows(); }
    std::size_t rowsBuilt() const { return rows_.builtCount(); }
    int gridColumns() const { return columns_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The app of cell `index`; nothing for a cell not shown.
    const std::string* cellApp(int index) const;
    bool hasCell(const std::string& app) const;
    void openFromCell(int index, bool forceDesktop);
    void openApp(const std::string& app, bool forceDesktop);
    void placeCells();

    PanelActions actions_;
    QLabel* header_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::vector<NotificationCountCell*> cells_;
    std::size_t shownCells_ = 0;
    int columns_ = 0;
    QWidget* list_;
    KeyedRowList<Uuid, NotificationRow> rows_;
    std::vector<NotificationCount> counts_;
    std::vector<PhoneNotificationItem> recent_;
};

}  // namespace daverost::panel
