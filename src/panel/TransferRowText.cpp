/*
 * Maps a transfer's state to the text and colour a row shows, and tells whether a list holds
 * anything that has ended. The functions keep no state and depend on their arguments alone.
 */
#include "panel/TransferRowText.h"

#include <algorithm>

namespace daverost::panel {

QString transferOutcomeText(const TransferTaskItem& item) {
    switch (item.status) {
        case TransferState::completed: {
            // Megabytes of 1024 × 1024 bytes: 5242880 bytes give "5.0 MB", while 100000 bytes are
            // about 0.095 and show no size.
            const double megabytes = static_cast<double>(item.totalBytes) / 1048576.0;
            if (megabytes < 0.1) return QStringLiteral("Zakończono");
            // A point as the decimal separator whatever the locale.
            return QString::asprintf("Zakończono • %.1f MB", megabytes);
        }
        case TransferState::cancelled:
            return QStringLiteral("Anulowano");
        case TransferState::failed:
            return QStringLiteral("Niepowodzenie");
        case TransferState::inProgress:
            // A running transfer has no outcome yet and falls through to the empty string.
            break;
    }
    return {};
}

ColorRole transferStateColor(TransferState state) {
    switch (state) {
        case TransferState::inProgress:
            return ColorRole::accent;
        case TransferState::completed:
            return ColorRole::green;
        case TransferState::cancelled:
            return ColorRole::orange;
        case TransferState::failed:
            return ColorRole::red;
    }
    // Reached only by a value outside the four states.
    return ColorRole::secondary;
}

bool hasEndedTransfer(const std::vector<TransferTaskItem>& transfers) {
    // False for an empty list.
    return std::any_of(transfers.begin(), transfers.end(),
                       [](const TransferTaskItem& item) { return item.status != TransferState::inProgress; });
}

}  // namespace daverost::panel
