/*
 * Reads the QR codes in an image by running zbarimg through the shell and collecting its output;
 * the text stays empty when nothing decodes or no pipe opens.
 */
#include "PanelTestApp.h"

#include <cstdio>

namespace daverost::testing {

std::string decodeQrCodes(const std::filesystem::path& image) {
    const std::string command = "zbarimg --raw -q '" + image.string() + "' 2>/dev/null";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
        ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace daverost::testing
