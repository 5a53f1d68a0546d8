#pragma once

#include <string_view>

namespace daverost {

// Package names and components that came from the phone (its API, a notification, dumpsys
// output) pass these checks before they go into a device-side command line, which the phone's
// shell interprets: the accepted characters can't quote, chain or redirect anything.

// 2 to 128 characters, each an ASCII letter, an ASCII digit, "_" or ".".
bool isValidAndroidPackageName(std::string_view name);
// 3 to 200 characters with at least one "/", each an ASCII letter, digit, "_", ".", "$" or "/".
bool isValidAndroidComponent(std::string_view component);

}  // namespace daverost
