/*
 * Runs a modal file chooser and passes the chosen paths to a callback one by one; the call returns
 * only after the dialog has closed and the callbacks have run.
 */
#include "panel/PickAndSendFile.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace daverost::panel {

void pickAndSendFileToPhone(const std::function<void(const std::filesystem::path&)>& send) {
    QFileDialog dialog(nullptr, QStringLiteral("Daverost"),
                       QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Wyślij na telefon"));
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted) return;
    for (const QString& file : dialog.selectedFiles()) {
        // With an empty callback, the chosen files are ignored.
        if (send) send(std::filesystem::path(file.toStdString()));
    }
}

}  // namespace daverost::panel
