#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace daverost {

// A random (version 4) UUID; its text form is upper-case, 8-4-4-4-12.
class Uuid {
  public:
    Uuid();  // a fresh random one
    static std::optional<Uuid> parse(const std::string& text);
    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;

  private:
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace daverost
