#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "link/TransferModels.h"

class QWidget;

namespace daverost {

class AppState;

// The transfer list (newest first, at most 15) and the entries that send files to the phone.
// Main thread only.
class TransfersList {
  public:
    struct Dependencies {
        std::function<void(const Uuid&)> cancelUpload;                      // the sync service's cancel
        std::function<void(const std::filesystem::path&)> sendFileToPhone;  // starts one upload
        // A modal chooser of files to send, in the order chosen; empty when dismissed. It stays
        // above `over`, the window it was opened from, when there is one.
        std::function<std::vector<std::filesystem::path>(QWidget* over)> pickFiles;
    };
    // The sync service's, and the file chooser of the send-file tile and the drop panel.
    static Dependencies standardDependencies();

    TransfersList(AppState& state, Dependencies dependencies);

    void registerTransfer(const TransferTaskItem& item);
    void updateTransfer(const Uuid& id, std::int64_t transferred, std::int64_t total);
    void finishTransfer(const Uuid& id, TransferState status,
                        const std::optional<std::filesystem::path>& localURL);
    void cancelTransfer(const Uuid& id);
    void clearCompletedTransfers();
    void sendFileToPhone(const std::filesystem::path& fileURL);
    void pickAndSendFileToPhone(QWidget* over);

  private:
    AppState& state_;
    Dependencies dependencies_;
};

}  // namespace daverost
