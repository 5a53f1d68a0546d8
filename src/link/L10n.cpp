/*
 * Chooses between the Polish and the English text at each lookup. A valid stored choice wins;
 * without one the environment's locale variables decide, and Polish is the fallback when they name
 * no language. Nothing is cached here, so each call of t looks the language up again, while texts
 * already fetched stay as they were.
 */
#include "link/L10n.h"

#include <algorithm>
#include <cstdlib>

#include "platform/AsciiText.h"
#include "platform/Defaults.h"

namespace daverost {

namespace {

// "pl_PL.UTF-8@euro" -> "pl-PL"; nothing for C, POSIX or an empty value.
std::optional<std::string> localeToTag(std::string locale) {
    // Cutting before the comparison lets "C.UTF-8" be recognised as C. With neither mark present
    // the whole string is kept.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::replace(locale.begin(), locale.end(), '_', '-');
    return locale;
}

}  // namespace

namespace appLanguage {

std::string rawValue(AppLanguage language) {
    return language == AppLanguage::en ? "en" : "pl";
}

std::optional<AppLanguage> fromRawValue(const std::string& raw) {
    if (raw == "pl") return AppLanguage::pl;
    if (raw == "en") return AppLanguage::en;
    return std::nullopt;
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> tags;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (auto tag = localeToTag(rest.substr(0, colon))) tags.push_back(*tag);
            // "de:pl_PL" gives "de", then "pl-PL"; the empty piece in "de::pl" yields no tag and
            // is passed over.
            rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        }
        // A list holding just "C" leaves no tags, so the search goes on to the variables below.
        if (!tags.empty()) return tags;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // C and POSIX name no language: the next variable may still name one.
        const char* value = std::getenv(name);
        if (!value) continue;
        if (auto tag = localeToTag(value)) {
            tags.push_back(*tag);
            break;
        }
    }
    return tags;
}

AppLanguage systemDefault() {
    const auto tags = preferredLanguages();
    // Only the first tag counts, so "de" ahead of "pl" gives English; lowercasing lets "PL" match
    // as well.
    const std::string first = tags.empty() ? "pl" : platform::asciiLowercased(tags.front());
    return first.rfind("pl", 0) == 0 ? AppLanguage::pl : AppLanguage::en;
}

}  // namespace appLanguage

AppLanguage L10n::current() {
    if (const auto stored = platform::Defaults::standard().string(defaultsKey)) {
        if (const auto language = appLanguage::fromRawValue(*stored)) return *language;
    }
    return appLanguage::systemDefault();
}

void L10n::setCurrent(AppLanguage language) {
    platform::Defaults::standard().setString(defaultsKey, appLanguage::rawValue(language));
}

std::string L10n::t(const std::string& polish, const std::string& english) {
    return current() == AppLanguage::en ? english : polish;
}

}  // namespace daverost
