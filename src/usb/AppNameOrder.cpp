/*
 * Sorts app names by turning each into an ICU sort key, a byte string whose plain comparison gives
 * the language's order. Both entry points build a collator for the locale on each call and share
 * the key function, so they agree on the order. If no collator can be made, the names' own bytes
 * are compared.
 */
#include "usb/AppNameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace daverost {

namespace {

std::unique_ptr<icu::Collator> makeCollator(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    // The C locale maps to en_US_POSIX, whose order is the code points'; no language asked for that.
    if (std::string_view(where.getVariant()) == "POSIX") where = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
    if (U_FAILURE(status) || !collator) {
        // ICU calls do nothing when handed a status that already holds a failure, so it is reset
        // before trying the root locale.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return nullptr;
    }
    // Secondary strength: accents still count, letter case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    // Puts "App 2" before "App 10", which a comparison digit by digit would reverse.
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// Invalid UTF-8 becomes U+FFFD, so such names still sort somewhere stable.
std::string sortKey(const icu::Collator* collator, std::string_view name) {
    if (collator == nullptr) return std::string(name);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::string key(64, '\0');
    for (;;) {
        // Returns the length the key needs even when the buffer is too small: a key of 90 bytes
        // fails to fit in 64, the buffer grows to 90 and the second round succeeds.
        const int32_t length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                                    static_cast<int32_t>(key.size()));
        if (length <= static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(std::max(length, 0)));
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

}  // namespace

bool appNameLess(std::string_view a, std::string_view b, const std::string& locale) {
    const auto collator = makeCollator(locale);
    return sortKey(collator.get(), a) < sortKey(collator.get(), b);
}

// Makes each key once instead of at every comparison, then moves the apps out, sorts the pairs and
// moves them back.
void sortAppsByDisplayName(std::vector<VirtualAppTask>& apps, const std::string& locale) {
    const auto collator = makeCollator(locale);
    std::vector<std::pair<std::string, VirtualAppTask>> keyed;
    keyed.reserve(apps.size());
    // The key is computed before emplace_back moves the app, so the name is still intact when
    // read.
    for (auto& app : apps) keyed.emplace_back(sortKey(collator.get(), app.displayName), std::move(app));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    apps.clear();
    for (auto& entry : keyed) apps.push_back(std::move(entry.second));
}

}  // namespace daverost
