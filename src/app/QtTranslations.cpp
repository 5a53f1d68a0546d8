/*
 * Keeps at most one Qt translator installed, remembered in function statics along with the
 * language last asked for.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <optional>

#include "platform/Log.h"

namespace daverost {

bool useQtTranslationsFor(AppLanguage language) {
    static QTranslator* installed = nullptr;
    static std::optional<AppLanguage> current;
    // A repeat gives the first call's answer: after a failed load no translator is installed, so
    // it is false again, without another try.
    if (current == language) return installed != nullptr || language == AppLanguage::en;
    current = language;
    if (installed) {
        // Removed before it is deleted, so Qt holds no dangling pointer.
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (language == AppLanguage::en) return true;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_pl"), folder)) {
        platform::log("Daverost", "Brak polskich tłumaczeń Qt w " + folder.toStdString() +
                                      " (pakiet qt6-translations-l10n): okna Qt będą po angielsku");
        return false;
    }
    // Qt doesn't take ownership, so the static keeps the pointer.
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}

}  // namespace daverost
