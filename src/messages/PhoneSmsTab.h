#pragma once

#include <array>
#include <optional>
#include <string>

namespace daverost {

// The panes of the messages window, in the order the tab switcher lists them. The raw values
// are the tabs' titles.
enum class PhoneSmsTab { sms, contacts, dialer };

inline constexpr std::array<PhoneSmsTab, 3> allPhoneSmsTabs{PhoneSmsTab::sms, PhoneSmsTab::contacts,
                                                            PhoneSmsTab::dialer};

std::string rawValue(PhoneSmsTab tab);
// Exact, case-sensitive match of a raw value; nothing for any other text.
std::optional<PhoneSmsTab> phoneSmsTabFromRawValue(const std::string& raw);

}  // namespace daverost
