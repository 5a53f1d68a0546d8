/*
 * Holds settings as one JSON object in memory. Getters copy a value out under the lock, then check
 * its JSON kind and convert it; setters share one store step that loads, changes and writes the
 * whole object back. Whichever access comes first triggers the load, so a change is added to the
 * settings already read. Read and write failures are logged, not returned to the caller.
 */
#include "platform/Defaults.h"

#include <cerrno>
#include <cstring>

#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/Folders.h"
#include "platform/Log.h"

namespace daverost::platform {

using nlohmann::json;

namespace {
// Bytes are kept as {"$bytes": "<Base64>"} so they can't be mistaken for a text value.
constexpr const char* bytesTag = "$bytes";

// Guards the two variables below, not the settings inside the Defaults object, which has its own
// lock.
std::mutex standardLock;
std::unique_ptr<Defaults> standardDefaults;
std::filesystem::path standardOverride;

// The stored value as a T when it has the JSON kind `is` accepts; nothing otherwise.
template <typename T>
std::optional<T> storedAs(const std::optional<json>& stored, bool (json::*is)() const noexcept) {
    // The kind is checked first because get<T>() on another kind could throw or convert the value.
    if (stored && ((*stored).*is)()) return stored->get<T>();
    return std::nullopt;
}
}  // namespace

Defaults& Defaults::standard() {
    std::lock_guard lock(standardLock);
    if (!standardDefaults) {
        auto file =
            standardOverride.empty() ? configDirectory() / "daverost" / "defaults.json" : standardOverride;
        standardDefaults = std::make_unique<Defaults>(std::move(file));
    }
    return *standardDefaults;
}

void Defaults::useFileForStandard(const std::filesystem::path& file) {
    std::lock_guard lock(standardLock);
    standardOverride = file;
    // The next standard() call builds a new object from the override. References handed out
    // earlier end here, so nobody may still be using one.
    standardDefaults.reset();
}

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)) {}

void Defaults::loadIfNeeded() const {
    if (loaded_) return;
    // Set before reading, so a failed read isn't tried again on each access.
    loaded_ = true;
    const auto read = readRegularFile(file_, maxFileSize);
    if (!read) {
        // errno must still be the one readRegularFile left, so nothing may be called in between.
        if (errno == ENOENT) return;  // nothing stored yet
        fileIsOurs_ = false;
        log("Defaults", "Plik ustawień pominięty i pozostawiony bez zmian (" +
                            regularFileFailure(errno, maxFileSize) +
                            "); zmiany ustawień obowiązują do końca sesji: " + file_.string());
        return;
    }
    // With exceptions off, broken text gives a discarded value, which fails is_object() just as a
    // valid array such as [1] does. values_ then stays empty, and the next change replaces the
    // file.
    auto parsed = json::parse(read->contents, nullptr, false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
    } else {
        log("Defaults", "Nieczytelny plik ustawień, używam wartości domyślnych: " + file_.string());
    }
}

void Defaults::save() const {
    // The change is already in values_, so getters see it although it isn't written.
    if (!fileIsOurs_) return;
    if (!createDirectoryWithMode(file_.parent_path(), 0700) ||
        !writeFileAtomically(file_, values_.dump(2), 0600)) {
        log("Defaults", std::string("Nie można zapisać ustawień: ") + std::strerror(errno));
    }
}

std::optional<json> Defaults::value(const std::string& key) const {
    // lock_ isn't recursive: callers such as contains() must not hold it.
    std::lock_guard lock(lock_);
    loadIfNeeded();
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void Defaults::store(const std::string& key, json value) {
    std::lock_guard lock(lock_);
    loadIfNeeded();
    values_[key] = std::move(value);
    save();
}

bool Defaults::contains(const std::string& key) const {
    return value(key).has_value();
}

std::optional<bool> Defaults::boolean(const std::string& key) const {
    return storedAs<bool>(value(key), &json::is_boolean);
}

std::optional<std::int64_t> Defaults::integer(const std::string& key) const {
    return storedAs<std::int64_t>(value(key), &json::is_number_integer);
}

std::optional<double> Defaults::real(const std::string& key) const {
    return storedAs<double>(value(key), &json::is_number);
}

std::optional<std::string> Defaults::string(const std::string& key) const {
    return storedAs<std::string>(value(key), &json::is_string);
}

std::optional<Bytes> Defaults::bytes(const std::string& key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_object()) return std::nullopt;
    const auto it = stored->find(bytesTag);
    // An object lacking the tag, or holding something other than text under it, reads as nothing.
    if (it == stored->end() || !it->is_string()) return std::nullopt;
    return base64Decode(it->get<std::string>());
}

void Defaults::setBoolean(const std::string& key, bool value) {
    store(key, value);
}
void Defaults::setInteger(const std::string& key, std::int64_t value) {
    store(key, value);
}
void Defaults::setReal(const std::string& key, double value) {
    store(key, value);
}
void Defaults::setString(const std::string& key, const std::string& value) {
    store(key, value);
}
void Defaults::setBytes(const std::string& key, const Bytes& value) {
    store(key, json{{bytesTag, base64Encode(value)}});
}

void Defaults::remove(const std::string& key) {
    std::lock_guard lock(lock_);
    loadIfNeeded();
    if (values_.erase(key) > 0) save();
}

}  // namespace daverost::platform
