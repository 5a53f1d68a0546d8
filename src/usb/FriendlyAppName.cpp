/*
 * Turns a package name into a label without asking the phone. The whole name is looked up in a
 * fixed table first; failing that, it is cut at its dots and the last piece that is not a generic
 * word is capitalised. The result is a copy, so it does not depend on the caller's text.
 */
#include "usb/FriendlyAppName.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace daverost {

namespace {

// Matched on the whole package name, so a longer name with the same start is not found. The size
// must equal the number of rows: a larger one would add rows with an empty key, which an empty
// package name would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 28> knownApps{{
    {"com.android.chrome", "Chrome"},
    {"com.android.settings", "Ustawienia"},
    {"com.android.vending", "Sklep Play"},
    {"com.google.android.apps.maps", "Mapy"},
    {"com.google.android.apps.messaging", "Wiadomości"},
    {"com.samsung.android.messaging", "Wiadomości"},
    {"com.google.android.gm", "Gmail"},
    {"com.google.android.youtube", "YouTube"},
    {"com.google.android.apps.youtube.music", "YT Music"},
    {"com.google.android.apps.photos", "Zdjęcia"},
    {"com.google.android.apps.docs", "Dysk Google"},
    {"com.google.android.apps.docs.editors.docs", "Dokumenty"},
    {"com.samsung.android.app.contacts", "Kontakty"},
    {"com.samsung.android.calendar", "Kalendarz"},
    {"com.samsung.android.dialer", "Telefon"},
    {"com.sec.android.app.camera", "Aparat"},
    {"com.sec.android.gallery3d", "Galeria"},
    {"com.sec.android.app.myfiles", "Moje pliki"},
    {"com.quorvane.app", "Daverost"},
    {"pl.solidexplorer2", "Solid Explorer"},
    {"com.microsoft.office.word", "Word"},
    {"com.microsoft.office.outlook", "Outlook"},
    {"com.whatsapp", "WhatsApp"},
    {"com.spotify.music", "Spotify"},
    {"com.netflix.mediaclient", "Netflix"},
    {"pl.allegro", "Allegro"},
    {"com.bitwarden.mobile", "Bitwarden"},
    {"io.homeassistant.companion.android", "Home Assistant"},
}};

// Kept in lower case, because each piece is lowered before it is compared.
constexpr std::array<std::string_view, 21> genericWords{
    "com", "org", "net",  "io",     "pl",     "eu",      "de", "co",   "android", "google", "samsung",
    "sec", "app", "apps", "mobile", "client", "service", "ui", "main", "home",    "feature"};

std::string lowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Gives at least one piece, even for empty text, which is why the caller may use back(). Two dots
// in a row give an empty piece. The pieces are views into the argument.
std::vector<std::string_view> components(std::string_view package) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = package.find('.', start);
        pieces.push_back(
            package.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

}  // namespace

std::string friendlyAppName(std::string_view packageName, std::string_view /*className*/) {
    for (const auto& [package, name] : knownApps) {
        if (package == packageName) return std::string(name);
    }
    const std::vector<std::string_view> pieces = components(packageName);
    std::string_view chosen;
    bool kept = false;
    // Later pieces overwrite earlier ones, so the last specific word wins: "org.mozilla.firefox"
    // gives "firefox", and "com.example.notes.app" stays at "notes".
    for (std::string_view piece : pieces) {
        if (piece.empty()) continue;
        const std::string lower = lowerAscii(piece);
        if (std::find(genericWords.begin(), genericWords.end(), lower) != genericWords.end()) continue;
        chosen = piece;
        kept = true;
    }
    // Every piece was generic or empty: "com.android" becomes "Android".
    if (!kept) chosen = pieces.back();
    std::string result(chosen);
    if (!result.empty()) result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

}  // namespace daverost
