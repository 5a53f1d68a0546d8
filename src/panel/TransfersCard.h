#pragma once

#include <QWidget>

#include "panel/KeyedRowList.h"
#include "panel/PanelState.h"

class QPushButton;

namespace daverost::panel {

class CardFrame;
class TransferRow;

// "Transfery": the four newest transfers as rows kept by id, and "Wyczyść" while any ended.
class TransfersCard : public QWidget {
  public:
    explicit TransfersCard(PanelActions actions, QWidget* parent = nullptr);
    void refresh(const std::vector<TransferTaskItem>& transfers);

    // For tests and the benchmark.
    QPushButton* clearButton() const { return clear_; }
    const std::vector<TransferRow*>& rows() const { return rows_.rows(); }
    std::size_t rowsBuilt() const { return rows_.builtCount(); }

  private:
    PanelActions actions_;
    CardFrame* card_;
    QPushButton* clear_;
    KeyedRowList<Uuid, TransferRow> rows_;
};

}  // namespace daverost::panel
