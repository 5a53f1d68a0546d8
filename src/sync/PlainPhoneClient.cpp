/*
 * Speaks just enough HTTP/1.1 over a raw socket to send one request per connection and read back
 * the status code. Both the POST and the file upload check the host, connect, write a head with an
 * exact Content-Length, then the body, and parse only the first line of the reply. The upload also
 * shares its socket descriptor and a cancel flag with other threads, and the order in which those
 * two are set and read is what makes cancelling reliable.
 */
#include "sync/PlainPhoneClient.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <vector>

#include "platform/Socket.h"

namespace daverost::sync {

namespace {

using Clock = std::chrono::steady_clock;

// The status of the reply's first line, reading at most 4,096 bytes for it; each read waits at
// most `perRead`, and none goes on past `deadline`.
std::optional<int> readStatus(int fd, std::chrono::milliseconds perRead, Clock::time_point deadline) {
    std::string buffer;
    char piece[1024];
    while (buffer.find("\r\n") == std::string::npos && buffer.size() < 4096) {
        // The time left is worked out again for each read, so a peer that sends a byte at a time
        // cannot stretch the wait past the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0)) break;
        // With 300 s per read and 40 s left, the wait is 40 s. The floor of 1 ms matters because a
        // socket timeout of zero means waiting without limit.
        platform::setSocketTimeouts(fd, std::max(std::min(perRead, left), std::chrono::milliseconds(1)),
                                    perRead);
        const ssize_t got = platform::receiveSome(fd, piece, sizeof piece);
        // End of stream, a timeout and an error end the loop alike; without a full line the result
        // is then empty.
        if (got <= 0) break;
        buffer.append(piece, static_cast<std::size_t>(got));
    }
    const auto lineEnd = buffer.find("\r\n");
    if (lineEnd == std::string::npos) return std::nullopt;
    const std::string line = buffer.substr(0, lineEnd);
    // Takes what stands between the first and second gap: "HTTP/1.1 200 OK" gives "200". A line
    // with no reason text works too, as the code then runs to the end.
    const auto firstSpace = line.find(' ');
    if (firstSpace == std::string::npos) return std::nullopt;
    const auto start = line.find_first_not_of(' ', firstSpace);
    if (start == std::string::npos) return std::nullopt;
    const auto end = line.find(' ', start);
    const std::string code = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Digits only and at most nine of them, so the largest value is 999,999,999. That fits an int,
    // and stoi below cannot throw.
    if (code.empty() || code.size() > 9 || code.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(code);
}

// The path goes into the request line as given, so it must already be percent-encoded. The length
// must equal the body bytes that follow, since the phone uses it to tell where the body ends.
std::string head(const std::string& method, const std::string& host, std::int64_t port,
                 const std::string& path, const std::string& token, const std::string& contentType,
                 std::int64_t length) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                       "\r\nAuthorization: Bearer " + token + "\r\n";
    if (!contentType.empty()) text += "Content-Type: " + contentType + "\r\n";
    text += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    return text;
}

}  // namespace

bool isPlainHttpAllowed(const std::string& host) {
    // An exact text match: "localhost" and other loopback spellings are refused as well.
    return host == "127.0.0.1";
}

std::optional<int> plainPost(const std::string& host, std::int64_t port, const std::string& path,
                             const std::string& token, const std::string& contentType, const Bytes& body,
                             int timeoutSeconds) {
    // The range is checked before the cast to 16 bits, where 65536 would wrap to 0.
    if (!isPlainHttpAllowed(host) || port < 1 || port > 65535) return std::nullopt;
    const std::chrono::seconds timeout(timeoutSeconds);
    platform::UniqueFd fd = platform::connectTcp(host, static_cast<std::uint16_t>(port), timeout);
    if (!fd) return std::nullopt;
    platform::setSocketTimeouts(fd.get(), timeout, timeout);
    if (!platform::writeAll(fd.get(),
                            head("POST", host, port, path, token, contentType, std::int64_t(body.size()))) ||
        !platform::writeAll(fd.get(), body))
        return std::nullopt;
    // The clock starts once the body is written, so a slow send does not eat into the time allowed
    // for the reply.
    const auto status = readStatus(fd.get(), timeout, Clock::now() + timeout);
    platform::closeGracefully(std::move(fd), std::chrono::milliseconds(0));
    return status;
}

PlainUpload::PlainUpload(std::string host, std::int64_t port, std::string path, std::string token,
                         std::filesystem::path file)
    : PlainUpload(std::move(host), port, std::move(path), std::move(token), std::move(file), Limits{}) {}

PlainUpload::PlainUpload(std::string host, std::int64_t port, std::string path, std::string token,
                         std::filesystem::path file, Limits limits)
    : host_(std::move(host)),
      port_(port),
      path_(std::move(path)),
      token_(std::move(token)),
      file_(std::move(file)),
      limits_(limits) {}

// The flag is set before the lock is taken, while run() publishes fd_ under the lock and reads the
// flag afterwards. Whichever comes first, either this call finds the socket and shuts it down, or
// run() sees the flag before it sends anything.
void PlainUpload::cancel() {
    cancelled_.store(true);
    std::lock_guard guard(lock_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // wakes a blocked send or recv; run() closes it
}

// Meant for one run per object: cancelled_ is never cleared, so a later run would stop right after
// connecting.
PlainUpload::Outcome PlainUpload::run(const Progress& onProgress) {
    Outcome outcome;
    if (!isPlainHttpAllowed(host_) || port_ < 1 || port_ > 65535) {
        outcome.error = "bez klucza tylko przez kabel (127.0.0.1)";
        return outcome;
    }
    // The file is opened and measured before connecting, so an unreadable file costs no
    // connection.
    std::ifstream input(file_, std::ios::binary);
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(file_, sizeError);
    if (!input || sizeError) {
        outcome.error = "nie można odczytać pliku";
        return outcome;
    }
    // Fixed for the whole run, because the head announces it as Content-Length.
    const std::int64_t total = static_cast<std::int64_t>(size);
    // The whole upload, the wait for the phone's status included.
    const auto deadline = Clock::now() + limits_.resource;
    const auto timeout = limits_.request;
    int connectError = 0;
    platform::UniqueFd fd;
    if (port_ >= 1 && port_ <= 65535)
        fd = platform::connectTcp(host_, static_cast<std::uint16_t>(port_), timeout, &connectError);
    if (!fd) {
        outcome.error = "połączenie nieudane";
        // A cancel during the connect has no socket to shut down, so it is noticed only when the
        // attempt ends.
        outcome.cancelled = cancelled_.load();
        return outcome;
    }
    platform::setSocketTimeouts(fd.get(), timeout, timeout);
    {
        std::lock_guard guard(lock_);
        fd_ = fd.get();
    }
    // Each exit after fd_ is published goes through here. fd_ is withdrawn under the lock before
    // the local owner closes the socket; otherwise cancel() could shut down an unrelated
    // descriptor that was given the same number.
    auto finish = [&](Outcome result) {
        {
            std::lock_guard guard(lock_);
            fd_ = -1;
        }
        result.cancelled = result.cancelled || cancelled_.load();
        return result;
    };
    if (cancelled_.load()) return finish(outcome);

    if (!platform::writeAll(fd.get(), head("PUT", host_, port_, path_, token_, "", total))) {
        outcome.error = "zapis nieudany";
        return finish(outcome);
    }
    std::vector<char> block(65536);
    std::int64_t sent = 0;
    while (sent < total) {
        if (cancelled_.load()) return finish(outcome);
        if (Clock::now() > deadline) {
            outcome.error = "przekroczony czas";
            return finish(outcome);
        }
        // Never reads past the announced total: 100,000 bytes go out as 65,536 and then 34,464,
        // and anything appended to the file meanwhile is left out.
        input.read(block.data(),
                   static_cast<std::streamsize>(std::min<std::int64_t>(block.size(), total - sent)));
        const auto got = input.gcount();
        // The file shrank after it was measured. The announced length can no longer be met, so the
        // upload is dropped instead of leaving the phone waiting.
        if (got <= 0) {
            outcome.error = "plik krótszy niż przy starcie";
            return finish(outcome);
        }
        if (!platform::writeAll(fd.get(), block.data(), static_cast<std::size_t>(got))) {
            outcome.error = "zapis nieudany";
            return finish(outcome);
        }
        sent += got;
        // Runs after the write, so it counts bytes handed to the socket. An empty file skips the
        // loop and reports no progress.
        if (onProgress) onProgress(sent, total);
    }
    // A status such as 500 is still a reply: error stays empty and the caller has to judge the
    // code.
    outcome.status = readStatus(fd.get(), timeout, deadline);
    if (!outcome.status) outcome.error = Clock::now() >= deadline ? "przekroczony czas" : "brak odpowiedzi";
    return finish(outcome);
}

}  // namespace daverost::sync
