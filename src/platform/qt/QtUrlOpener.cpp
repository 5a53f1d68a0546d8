/*
 * Checks links strictly before handing them to openWithDesktop, and passes files to be shown on to
 * revealInFileManager.
 */
#include "platform/qt/QtUrlOpener.h"

#include <QUrl>

#include "platform/DesktopOpener.h"
#include "platform/MainQueue.h"
#include "platform/qt/FileReveal.h"

namespace daverost::platform {

void QtUrlOpener::open(const std::string& url, Done done) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        // A refused link is reported through the main queue, so done never runs inside open() on
        // this path.
        if (done) postToMain([done = std::move(done)] { done(false); });
        return;
    }
    openWithDesktop(parsed.toString(QUrl::FullyEncoded).toStdString(), std::move(done));
}

void QtUrlOpener::reveal(const std::filesystem::path& file, Done done) {
    revealInFileManager(file, std::move(done));
}

}  // namespace daverost::platform
