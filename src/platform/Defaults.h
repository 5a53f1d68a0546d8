#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Bytes.h"

namespace daverost::platform {

// The user's settings: typed values under keys named daverost_<name>, kept in one JSON file
// that is replaced atomically (mode 0600) on every change. A missing key reads as nothing, so
// callers can tell it from a stored false or empty value; a value of another type reads as
// nothing too. Safe to use from several threads.
//
// The file is read once, never waited on and only up to maxFileSize. One that is there but can't
// be read so (larger, no regular file, unreadable) is logged and left as it is: the settings
// start empty and changes last for the session only, since saving them would replace whatever
// it holds with the few values this session set.
class Defaults {
  public:
    static constexpr std::size_t maxFileSize = 1 << 20;

    // The process-wide settings in $XDG_CONFIG_HOME/daverost/defaults.json.
    static Defaults& standard();
    // Tests point the standard settings at another file (an empty path restores the default).
    static void useFileForStandard(const std::filesystem::path& file);

    explicit Defaults(std::filesystem::path file);

    bool contains(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> real(const std::string& key) const;  // integers read as doubles too
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Bytes> bytes(const std::string& key) const;

    void setBoolean(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setReal(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setBytes(const std::string& key, const Bytes& value);
    void remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

  private:
    std::optional<nlohmann::json> value(const std::string& key) const;
    void store(const std::string& key, nlohmann::json value);
    void loadIfNeeded() const;
    void save() const;

    std::filesystem::path file_;
    mutable std::mutex lock_;
    mutable bool loaded_ = false;
    mutable bool fileIsOurs_ = true;  // false while a file we could not read stands in its place
    mutable nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace daverost::platform
