#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace daverost {

enum class AppLanguage { pl, en };

namespace appLanguage {
inline constexpr std::array<AppLanguage, 2> allCases{AppLanguage::pl, AppLanguage::en};
std::string rawValue(AppLanguage language);
// Exactly "pl" or "en"; nothing otherwise.
std::optional<AppLanguage> fromRawValue(const std::string& raw);
// The user's preferred languages as tags (pl-PL, en-GB): LANGUAGE (a colon-separated list),
// else LC_ALL, LC_MESSAGES, LANG; "C" and "POSIX" name no language.
std::vector<std::string> preferredLanguages();
// Polish when the first preferred language is Polish (or none is set), English otherwise.
AppLanguage systemDefault();
}  // namespace appLanguage

// The user's language choice, kept in the settings under "daverost_app_language".
class L10n {
  public:
    static constexpr const char* defaultsKey = "daverost_app_language";
    // Read from the settings on every call; the system default when nothing valid is stored.
    static AppLanguage current();
    static void setCurrent(AppLanguage language);
    // The English text when the current language is English, else the Polish one.
    static std::string t(const std::string& polish, const std::string& english);
};

}  // namespace daverost
