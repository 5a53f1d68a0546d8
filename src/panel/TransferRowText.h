#pragma once

#include <QString>

#include <vector>

#include "link/TransferModels.h"
#include "panel/PanelStyle.h"

namespace daverost::panel {

// The second line of an ended transfer: "Zakończono" (with the size from 0.1 MB on),
// "Anulowano" or "Niepowodzenie".
QString transferOutcomeText(const TransferTaskItem& item);

// The colour of a transfer's direction symbol, by its state.
ColorRole transferStateColor(TransferState state);

// Whether "Wyczyść" has something to clear: any ended transfer in the whole list.
bool hasEndedTransfer(const std::vector<TransferTaskItem>& transfers);

}  // namespace daverost::panel
