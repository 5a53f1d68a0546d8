/*
 * Keeps the transfer list in the app state up to date, and passes sends and cancels to the
 * functions it was given. The list lives only in AppState; progress and results are written to a
 * copy found by id and then stored back whole. An id no longer listed therefore changes nothing.
 * Cancelling ends in finishTransfer, which also clears the overall progress once nothing is
 * running.
 */
#include "app/TransfersList.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

#include "app/AppState.h"
#include "sync/MacSyncManager.h"

namespace daverost {

namespace {

constexpr std::size_t keptTransfers = 15;

// The pointer leads into the vector, so it holds only until that vector is changed or moved from.
TransferTaskItem* findTransfer(std::vector<TransferTaskItem>& items, const Uuid& id) {
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const TransferTaskItem& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

// Several files, no folders, from the home folder on. Opened from a window (the always-on-top
// drop panel), it is that window's dialog, kept above it; from the tray it comes to the front
// of everything. The accept label leaves the desktop's own chooser free to serve, where the
// platform theme offers one (it takes the label over).
std::vector<std::filesystem::path> chooseFilesToSend(QWidget* over) {
    QFileDialog dialog(over, QStringLiteral("Daverost"),
                       QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    dialog.setObjectName(QStringLiteral("DaverostSendChooser"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Wyślij na telefon"));
    if (!over) dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.raise();
    dialog.activateWindow();
    std::vector<std::filesystem::path> files;
    // exec() runs its own event loop, so other work, such as progress updates, can go on while the
    // dialog is open.
    if (dialog.exec() != QDialog::Accepted) return files;
    for (const QString& file : dialog.selectedFiles()) files.emplace_back(file.toStdString());
    return files;
}

}  // namespace

TransfersList::Dependencies TransfersList::standardDependencies() {
    // The shared manager is looked up at each call, not when these functions are made.
    return Dependencies{
        [](const Uuid& id) { MacSyncManager::shared().cancelTransfer(id); },
        [](const std::filesystem::path& file) { MacSyncManager::shared().sendFileToPhone(file); },
        chooseFilesToSend};
}

TransfersList::TransfersList(AppState& state, Dependencies dependencies)
    : state_(state), dependencies_(std::move(dependencies)) {}

void TransfersList::registerTransfer(const TransferTaskItem& item) {
    state_.transfers.modify([&](std::vector<TransferTaskItem>& items) {
        items.insert(items.begin(), item);
        // New entries go in at the front, so a sixteenth pushes out the oldest, whatever its
        // status. Later updates for that one find nothing.
        if (items.size() > keptTransfers) items.resize(keptTransfers);
    });
}

void TransfersList::updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total) {
    auto items = state_.transfers.get();
    TransferTaskItem* item = findTransfer(items, id);
    if (!item) return;
    item->transferredBytes = transferred;
    // A total below 1 counts as unknown and leaves the earlier one: 500 stays 500 when 0 is
    // reported.
    if (total >= 1) item->totalBytes = total;
    state_.transfers = std::move(items);
}

void TransfersList::finishTransfer(const Uuid& id, TransferState status,
                                   const std::optional<std::filesystem::path>& localURL) {
    auto items = state_.transfers.get();
    TransferTaskItem* item = findTransfer(items, id);
    if (!item) return;
    item->status = status;
    // The last progress report may fall short of the end. A completed transfer last seen at 950 of
    // 1000 is set to 1000; other outcomes keep the bytes they reached.
    if (status == TransferState::completed && item->totalBytes > 0) item->transferredBytes = item->totalBytes;
    // Without a path, one stored earlier is kept.
    if (localURL) item->localURL = localURL;
    state_.transfers = std::move(items);
    // Read from the state again, since items has been moved from.
    const auto& transfers = state_.transfers.get();
    const bool anyInProgress =
        std::any_of(transfers.begin(), transfers.end(),
                    [](const TransferTaskItem& entry) { return entry.status == TransferState::inProgress; });
    if (!anyInProgress) state_.transferProgress = std::nullopt;
}

void TransfersList::cancelTransfer(const Uuid& id) {
    // The upload is told to stop before the entry is marked. With no cancel function the entry is
    // marked all the same.
    if (dependencies_.cancelUpload) dependencies_.cancelUpload(id);
    finishTransfer(id, TransferState::cancelled, std::nullopt);
    state_.lastTransferStatus = "Anulowano transfer pliku";
}

void TransfersList::clearCompletedTransfers() {
    auto items = state_.transfers.get();
    // Whatever is not in progress goes, cancelled entries included.
    std::erase_if(items,
                  [](const TransferTaskItem& item) { return item.status != TransferState::inProgress; });
    state_.transfers = std::move(items);
}

void TransfersList::sendFileToPhone(const std::filesystem::path& fileURL) {
    if (dependencies_.sendFileToPhone) dependencies_.sendFileToPhone(fileURL);
}

void TransfersList::pickAndSendFileToPhone(QWidget* over) {
    if (!dependencies_.pickFiles) return;
    // Files are started one after another in the order chosen. A dismissed chooser returns an
    // empty list, so nothing is sent.
    for (const auto& file : dependencies_.pickFiles(over)) sendFileToPhone(file);
}

}  // namespace daverost
