#include "app/SendArguments.h"

#include <gio/gio.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/Log.h"
#include "platform/PercentEncoding.h"

namespace daverost {

namespace {

constexpr std::string_view kSend = "--send";

// The scheme of an argument written as "scheme://…"; nothing for anything else, a file's name.
std::optional<std::string_view> uriScheme(std::string_view argument) {
    const auto end = argument.find("://");
    if (end == std::string_view::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(argument[0])))
        return std::nullopt;
    for (const char c : argument.substr(0, end)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return argument.substr(0, end);
}

// The URI as a log line may show it: no user name or password, and of its path only the last
// part, with control characters replaced.
std::string shownUri(std::string_view uri, std::string_view scheme) {
    std::string_view rest = uri.substr(scheme.size() + 3);
    std::string_view host = rest.substr(0, rest.find('/'));
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    std::string shown = std::string(scheme) + "://" + std::string(host) + "/…/";
    for (const char c :
         rest.substr(rest.rfind('/') == std::string_view::npos ? rest.size() : rest.rfind('/') + 1))
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return shown;
}

// The local path a URI stands for, or nothing with the reason logged. A file URI is this
// computer's only without a host or with "localhost"; any other URI is one when GIO has a path for
// it (a remote folder mounted through gvfs has one).
std::optional<std::string> localPathOf(std::string_view uri, std::string_view scheme) {
    const auto skipped = [&](std::string_view reason) {
        platform::log("Daverost", "Pominięto " + shownUri(uri, scheme) + ": " + std::string(reason));
        return std::nullopt;
    };
    if (platform::equalsIgnoringAsciiCase(scheme, "file")) {
        const std::string_view rest = uri.substr(scheme.size() + 3);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return skipped("adres bez ścieżki");
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !platform::equalsIgnoringAsciiCase(host, "localhost"))
            return skipped("plik innego komputera");
        const auto path = platform::percentDecoded(rest.substr(slash));
        if (!path) return skipped("niepoprawny adres");
        if (path->find('\0') != std::string::npos) return skipped("nazwa z bajtem zerowym");
        return path;
    }
    const auto decoded = platform::percentDecoded(uri);
    if (!decoded) return skipped("niepoprawny adres");
    if (decoded->find('\0') != std::string::npos) return skipped("nazwa z bajtem zerowym");
    GFile* file = g_file_new_for_uri(std::string(uri).c_str());
    char* path = g_file_get_path(file);
    g_object_unref(file);
    if (path == nullptr) return skipped("plik nie ma ścieżki na tym komputerze");
    std::string local(path);
    g_free(path);
    return local;
}

}  // namespace

std::vector<std::string> filesToSend(int argc, char* argv[]) {
    std::vector<std::string> files;
    for (int i = qtArgumentCount(argc, argv) + 1; i < argc; ++i) {
        if (argv[i] == kSend) continue;
        std::string argument = argv[i];
        if (const auto scheme = uriScheme(argument)) {
            const auto path = localPathOf(argument, *scheme);
            if (!path) continue;
            argument = *path;
        }
        std::error_code error;
        const auto absolute = std::filesystem::absolute(argument, error);
        files.push_back(error ? argument : absolute.lexically_normal().string());
    }
    return files;
}

bool sendRequested(int argc, char* argv[]) {
    return qtArgumentCount(argc, argv) < argc;
}

int qtArgumentCount(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == kSend) return i;
    }
    return argc;
}

}  // namespace daverost
