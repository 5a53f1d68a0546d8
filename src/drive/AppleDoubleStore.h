#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace daverost {

// The side files ("._" AppleDouble files, ".DS_Store") that file managers write onto a network
// volume, kept in memory and served back while the application runs; they never reach the phone.
// Emptied whenever a store is about to happen while it holds more than `maxEntries`.
class AppleDoubleStore {
  public:
    static constexpr std::size_t maxEntries = 256;

    void put(const std::string& path, Bytes body);
    void remove(const std::string& path);
    std::optional<Bytes> get(const std::string& path) const;
    std::size_t size() const;

  private:
    mutable std::mutex appleDoubleLock_;
    std::map<std::string, Bytes> appleDoubleCache_;
};

}  // namespace daverost
