#include "app/SendArguments.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/PercentEncoding.h"

namespace daverost {

namespace {

constexpr std::string_view kSend = "--send";

// The path of a file:// URI of this computer (no host or "localhost"), or nothing.
std::optional<std::string> localFilePath(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) return std::nullopt;
    uri.remove_prefix(scheme.size());
    const auto slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    return platform::percentDecoded(uri.substr(slash));
}

}  // namespace

std::vector<std::string> filesToSend(int argc, char* argv[]) {
    std::vector<std::string> files;
    for (int i = qtArgumentCount(argc, argv) + 1; i < argc; ++i) {
        if (argv[i] == kSend) continue;
        const std::string argument = localFilePath(argv[i]).value_or(argv[i]);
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
