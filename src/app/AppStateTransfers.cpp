/*
 * Keeps the list of file transfers, newest first, and the overall progress value that goes with
 * it. A transfer is registered, updated by its id while bytes move, and then finished or
 * cancelled. Update and finish change a copy and assign it back, so an unknown id returns early
 * and assigns nothing.
 */
#include <algorithm>

#include "app/AppState.h"
#include "sync/MacSyncManager.h"

namespace daverost {

namespace {

constexpr std::size_t keptTransfers = 15;

// The pointer leads into the given vector, so it holds only until that vector is changed or moved
// from.
TransferTaskItem* findTransfer(std::vector<TransferTaskItem>& items, const Uuid& id) {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const TransferTaskItem& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

}  // namespace

void AppState::registerTransfer(const TransferTaskItem& item) {
    transfers.modify([&](std::vector<TransferTaskItem>& items) {
        items.insert(items.begin(), item);
        // With 15 entries present, a new one makes 16 and the last, registered earliest, is cut
        // off.
        if (items.size() > keptTransfers) items.resize(keptTransfers);
    });
}

void AppState::updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) {
    auto items = transfers.get();
    TransferTaskItem* item = findTransfer(items, id);
    if (!item) return;
    item->transferredBytes = transferred;
    // A total of zero or less counts as unknown and keeps the earlier one.
    if (total >= 1) item->totalBytes = total;
    transfers = std::move(items);
}

void AppState::finishTransfer(const Uuid& id, TransferState status,
                              const std::optional<std::filesystem::path>& localURL) {
    auto items = transfers.get();
    TransferTaskItem* item = findTransfer(items, id);
    if (!item) return;
    item->status = status;
    // The last update may fall short of the end: 950 of 1000 bytes becomes 1000 on completion.
    if (status == TransferState::completed && item->totalBytes > 0) item->transferredBytes = item->totalBytes;
    if (localURL) item->localURL = localURL;
    transfers = std::move(items);
    const bool anyInProgress =
        std::any_of(transfers->begin(), transfers->end(),
                    [](const TransferTaskItem& entry) { return entry.status == TransferState::inProgress; });
    // The progress value is shared by the transfers, so it stays while another is still running.
    if (!anyInProgress) transferProgress = std::nullopt;
}

void AppState::cancelTransfer(const Uuid& id) {
    MacSyncManager::shared().cancelTransfer(id);
    finishTransfer(id, TransferState::cancelled, std::nullopt);
    lastTransferStatus = "Anulowano transfer pliku";
}

void AppState::clearCompletedTransfers() {
    auto items = transfers.get();
    std::erase_if(items,
                  [](const TransferTaskItem& item) { return item.status != TransferState::inProgress; });
    transfers = std::move(items);
}

}  // namespace daverost
