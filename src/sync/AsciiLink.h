#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daverost::sync {

// A link as people write it, made into URI syntax: a host with non-ASCII letters in its IDNA
// (Punycode) form, spaces and non-ASCII characters elsewhere percent-encoded as UTF-8. Other
// characters are left for the caller's check. Nothing when the host is not a valid IDNA name.
std::optional<std::string> asciiLink(std::string_view link);

}  // namespace daverost::sync
