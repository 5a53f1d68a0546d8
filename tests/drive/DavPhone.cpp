/*
 * Runs the fake phone as a Python child process over a temporary folder and learns its ports,
 * token and key from the one JSON line it prints at start. Tests then reach it through those
 * values, look at its files under root_ directly, and read its request log from the same temporary
 * folder. The free functions are raw HTTP and file helpers that report most failures as empty or
 * zero results.
 */
#include "DavPhone.h"

#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "platform/Socket.h"
#include "support/TemporaryHome.h"

namespace daverost::testing {

DavPhone::DavPhone(const std::string& mode, const std::string& host, std::int64_t uploadBytesPerSecond,
                   int keepOpenSeconds) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/davphone-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    root_ = dir_ / "root";
    std::filesystem::create_directories(root_);
    const std::string pythonPath = (sourceDirectory() / "tests" / "phone").string();
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-u", "-m", "fakephone.webdav", "--root", root_.string(),
                                 "--mode", mode, "--host", host, "--log", (dir_ / "phone.jsonl").string(),
                                 "--upload-rate", std::to_string(uploadBytesPerSecond), "--keep-open",
                                 std::to_string(keepOpenSeconds)},
        fakePhoneEnvironment());
    // Blocks until the phone reports itself, so the ports are known once the constructor returns;
    // python's -u keeps that line from sitting in an output buffer.
    const auto line = process_->readLine(std::chrono::seconds(20));
    if (!line) throw std::runtime_error("the fake phone did not start");
    const auto json = nlohmann::json::parse(*line);
    port_ = json.at("port").get<std::uint16_t>();
    webdavPort_ = json.at("webdav_port").get<std::uint16_t>();
    token_ = json.at("token").get<std::string>();
    key_ = SymmetricKey(*platform::base64Decode(json.at("psk_base64").get<std::string>()));
}

DavPhone::~DavPhone() {
    // The process goes first, since it still uses the folder removed below; the error code keeps a
    // failed removal from throwing out of the destructor.
    process_->stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> DavPhone::logLines() const {
    std::vector<std::string> lines;
    // Read afresh from the start on each call, so tests can poll it; a log not yet created gives
    // an empty list.
    std::ifstream in(dir_ / "phone.jsonl");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::optional<std::string> httpExchange(std::uint16_t port, const std::string& request, int timeoutMs,
                                        bool halfClose) {
    auto fd = platform::connectTcp("127.0.0.1", port, std::chrono::milliseconds(2000));
    if (!fd) return std::nullopt;
    platform::setSocketTimeouts(fd.get(), std::chrono::milliseconds(timeoutMs),
                                std::chrono::milliseconds(timeoutMs));
    platform::writeAll(fd.get(), request);
    if (halfClose) ::shutdown(fd.get(), SHUT_WR);
    std::string reply;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        // A close, a time-out and a reset all end the read alike, so a connection that was made
        // returns what arrived, perhaps an empty string, and not nullopt.
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

int statusOf(const std::string& reply) {
    if (reply.size() < 12 || !reply.starts_with("HTTP/1.")) return 0;
    // In "HTTP/1.1 207 Multi-Status" the code sits at offsets 9 to 11, hence the minimum of 12
    // characters.
    return std::stoi(reply.substr(9, 3));
}

std::string bodyOf(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

std::string readFile(const std::filesystem::path& path) {
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

}  // namespace daverost::testing
