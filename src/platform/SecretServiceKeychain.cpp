/*
 * Stores and looks up secrets through libsecret's synchronous calls, each identified by its item
 * name under one schema. Reading and writing first check that a session bus seems reachable, and
 * give up without calling libsecret when none does.
 */
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Keychain.h"

namespace daverost::platform {

namespace {

const SecretSchema* schema() {
    // Static because callers get a pointer to it. The entry with a null name ends the attribute
    // list.
    static const SecretSchema value = {
        "org.daverost.Keychain",
        SECRET_SCHEMA_NONE,
        {{"item", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &value;
}

}  // namespace

bool SecretServiceKeychain::sessionBusAvailable() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    // Without an address in the environment, a socket at the usual place in the runtime directory
    // counts. The error overload makes a failed check false instead of throwing.
    return runtime != nullptr && *runtime != '\0' &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// A missing item and a failed lookup both give nothing.
std::optional<std::string> SecretServiceKeychain::read(const std::string& item) {
    if (!sessionBusAvailable()) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "item", item.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        if (secret != nullptr) secret_password_free(secret);
        return std::nullopt;
    }
    if (secret == nullptr) return std::nullopt;
    std::string value(secret);
    // libsecret's own free function also wipes the memory.
    secret_password_free(secret);
    return value;
}

bool SecretServiceKeychain::write(const std::string& item, const std::string& secret) {
    if (!sessionBusAvailable()) return false;
    GError* error = nullptr;
    // The item name serves as both the visible label and the lookup attribute; storing the same
    // name again replaces the secret.
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, item.c_str(), secret.c_str(), nullptr,
                                   &error, "item", item.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return stored != FALSE;
}

}  // namespace daverost::platform
