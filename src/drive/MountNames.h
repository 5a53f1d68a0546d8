#pragma once

#include <filesystem>
#include <string>

namespace daverost::mountnames {

// The volume name of a phone: its name with "/" and ":" made "-". A name that can't be a folder
// name of its own ("", ".", "..", control characters, invalid UTF-8, too long) becomes
// `safeVolumeName`, so the fallback mount point always stays inside the fallback folder.
inline constexpr const char* safeVolumeName = "Android";
std::string volumeName(const std::string& deviceName);

// "/" + the volume name percent-encoded for a URL path ("/Android" when it can't be encoded).
std::string mountPrefix(const std::string& volumeName);

// The Bonjour host for a phone name: "+" becomes "-Plus", spaces and "_" become "-", only
// letters, digits and "-" stay, runs of "-" shrink to one, "-" is trimmed from both ends;
// "Telefon-Android" when nothing is left; then ".local".
std::string makeLocalDomain(const std::string& deviceName);

// <home>/Daverost/<volume name>.
std::filesystem::path fallbackMountPoint(const std::filesystem::path& home, const std::string& volumeName);

}  // namespace daverost::mountnames
