#pragma once

#include "link/L10n.h"

namespace daverost {

// Qt's own texts (the file chooser, standard buttons) in the app's language, from the system's
// Qt translations; English needs none. Main thread; a repeat for the language in use does
// nothing. False when the translation isn't installed.
bool useQtTranslationsFor(AppLanguage language);

}  // namespace daverost
