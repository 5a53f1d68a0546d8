/*
 * Turns a tab into its title and back; the reverse lookup compares against rawValue itself, so a
 * changed title needs no second table.
 */
#include "messages/PhoneSmsTab.h"

namespace daverost {

std::string rawValue(PhoneSmsTab tab) {
    switch (tab) {
        case PhoneSmsTab::sms:
            return "SMS";
        case PhoneSmsTab::contacts:
            return "Kontakty";
        case PhoneSmsTab::dialer:
            return "Telefon";
    }
    return {};
}

std::optional<PhoneSmsTab> phoneSmsTabFromRawValue(const std::string& raw) {
    for (const auto tab : allPhoneSmsTabs)
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

}  // namespace daverost
