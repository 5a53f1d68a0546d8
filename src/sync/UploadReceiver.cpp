/*
 * Receives one upload body, writes it to a newly created file and mirrors its progress in the
 * transfer list. The file comes first, because its final name goes into the record. The body is
 * then read as chunks or by its declared length, and both ways write through one UploadWriter,
 * which counts the bytes. How the body ended decides whether the file is kept, which state the
 * record gets and whether a path is returned. Record changes are posted in the order register,
 * progress, finish.
 */
#include "sync/UploadReceiver.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "link/AppStateServices.h"
#include "platform/MainQueue.h"
#include "platform/RelayPipe.h"
#include "platform/Socket.h"
#include "sync/ChunkedBodyReader.h"
#include "sync/MacSyncManager.h"
#include "sync/ReceivedFileName.h"

namespace daverost::sync {

namespace {

constexpr auto progressInterval = std::chrono::milliseconds(100);
constexpr std::size_t bodyBufferSize = 1u << 20;

// Both ways of reading the body are reduced to these three results, so the cleanup and the final
// record state are worked out in one place.
enum class Ending { completed, cancelled, failed };

// Writes body bytes to the descriptor, which it borrows, and counts only those from writes that
// succeeded.
class UploadWriter {
  public:
    UploadWriter(AppStateServices* appState, int fd, Uuid id, std::int64_t total)
        : appState_(appState), fd_(fd), id_(id), total_(total) {}

    bool write(const std::uint8_t* data, std::size_t size) {
        if (!platform::writeAll(fd_, data, size)) return false;
        received_ += static_cast<std::int64_t>(size);
        reportReceived();
        return true;
    }

    std::int64_t received() const { return received_; }

    // Progress is throttled; at the end the record gets the final count, which a body without a
    // length would otherwise never show.
    void reportFinalCount() {
        if (received_ != lastReported_) reportReceived(true);
    }

  private:
    void reportReceived(bool force = false) {
        const auto now = std::chrono::steady_clock::now();
        // The first report passes at once, whatever the interval; later ones wait until 100 ms
        // have gone by since the last.
        if (!force && reported_ && now - lastReport_ < progressInterval) return;
        reported_ = true;
        lastReport_ = now;
        lastReported_ = received_;
        // The values are copied into locals because the posted work may run after this writer is
        // gone or has counted further.
        const Uuid id = id_;
        const std::int64_t received = received_;
        // The total never falls below the count: with no declared length it is 0, so 5000 received
        // bytes are shown as 5000 of 5000.
        const std::int64_t total = std::max(total_, received_);
        platform::postToMain([state = appState_, id, received, total] {
            if (state) state->updateTransfer(id, received, total);
        });
    }

    AppStateServices* appState_;
    int fd_;
    Uuid id_;
    std::int64_t total_;
    std::int64_t received_ = 0;
    std::int64_t lastReported_ = 0;
    bool reported_ = false;
    std::chrono::steady_clock::time_point lastReport_;
};

}  // namespace

std::optional<std::filesystem::path> receiveUploadedFile(MacSyncManager& manager, ReceiverStream& stream,
                                                         UploadRequest request) {
    const auto unixSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    auto created =
        createReceivedFile(manager.downloadsFolder(), safeReceivedFileName(request.fileName, unixSeconds));
    // Returning here leaves no trace in the transfer list, as the record is registered only once
    // the file exists.
    if (!created) return std::nullopt;

    const Uuid id;
    const std::int64_t total = request.contentLength >= 0 ? request.contentLength : 0;
    {
        TransferTaskItem item;
        item.id = id;
        // The name is taken from the created path, not from the request, so the list shows what is
        // really in the folder.
        item.fileName = created->path.filename().string();
        item.direction = TransferDirection::toMac;
        item.totalBytes = total;
        item.status = TransferState::inProgress;
        item.date = std::chrono::system_clock::now();
        item.localURL = created->path;
        platform::postToMain([state = manager.appState(), item = std::move(item)]() mutable {
            if (state) {
                // The transport is asked for on the main thread, along with the registration,
                // which is why the lambda has to be mutable.
                item.transport = state->isUSBTunnelActive() ? "USB-C" : "Wi-Fi";
                state->registerTransfer(item);
            }
        });
    }

    UploadWriter writer(manager.appState(), created->fd.get(), id, total);
    const auto cancelled = [&] { return manager.isTransferCancelled(id); };
    // A request with neither a length nor chunks keeps this starting value, so its record finishes
    // as failed although its file stays.
    Ending ending = Ending::failed;
    bool removeFile = true;
    if (request.isChunked) {
        ChunkedBodyReader reader(
            std::move(request.initialOverflow), [&stream] { return stream.readPiece(); },
            [&](const std::uint8_t* data, std::size_t size) { return writer.write(data, size); }, cancelled);
        switch (reader.run()) {
            case ChunkedOutcome::completed:
                ending = Ending::completed;
                break;
            case ChunkedOutcome::cancelled:
                ending = Ending::cancelled;
                break;
            case ChunkedOutcome::truncated:
            case ChunkedOutcome::malformed:
            case ChunkedOutcome::writeFailed:
                ending = Ending::failed;
                break;
        }
    } else if (request.contentLength >= 0) {
        std::int64_t remaining = request.contentLength;
        // The overflow may hold more than the body: with a length of 100 and 150 bytes at hand,
        // 100 are written and the rest is ignored. A length of 0 writes nothing and completes with
        // an empty file.
        const auto first = static_cast<std::size_t>(
            std::min<std::int64_t>(remaining, static_cast<std::int64_t>(request.initialOverflow.size())));
        bool ok = first == 0 || writer.write(request.initialOverflow.data(), first);
        remaining -= static_cast<std::int64_t>(first);
        // Opened (or received) into a few reused buffers on a thread of its own while this one
        // writes the buffers already filled, so the file's writes overlap the tunnel's opening.
        bool wasCancelled = false;
        if (ok && remaining > 0) {
            ok = platform::RelayPipe::run(
                bodyBufferSize,
                [&](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
                    // Returning 0 ends the relay, whether the body is complete, was cancelled or
                    // the stream ran out; remaining and wasCancelled tell these apart afterwards.
                    if (remaining == 0) return 0;
                    // Cancellation is checked before each read, so a read already waiting for data
                    // finishes first.
                    if (cancelled()) {
                        wasCancelled = true;
                        return 0;
                    }
                    const std::size_t n = stream.readInto(buffer, capacity);
                    // The read is offered the whole buffer, so it can bring bytes beyond the body;
                    // with 10 remaining and 50 read, only 10 are passed on.
                    const auto take = static_cast<std::size_t>(
                        std::min<std::int64_t>(remaining, static_cast<std::int64_t>(n)));
                    remaining -= static_cast<std::int64_t>(take);
                    return take;
                },
                [&](const std::uint8_t* data, std::size_t size) { return writer.write(data, size); }, [] {});
        }
        ending = wasCancelled ? Ending::cancelled : Ending::completed;
        // A stream that ended early leaves remaining above 0, which counts as a failure just as a
        // failed write does. A cancellation has already been set and is not overridden.
        if (ending == Ending::completed && (!ok || remaining > 0)) ending = Ending::failed;
    } else {
        // Neither a length nor chunked coding: nothing can be read; the empty file stays.
        removeFile = false;
    }

    // Ownership is released so that the descriptor is closed exactly once, here, where the result
    // can be checked: some file systems report a failed write only at close.
    const int fd = created->fd.release();
    if (::close(fd) != 0 && ending == Ending::completed) ending = Ending::failed;
    if (ending == Ending::completed) writer.reportFinalCount();
    if (ending != Ending::completed && removeFile) {
        std::error_code ignored;
        // A failed removal changes neither the record's state nor the returned value.
        std::filesystem::remove(created->path, ignored);
    }

    const TransferState state = ending == Ending::completed   ? TransferState::completed
                                : ending == Ending::cancelled ? TransferState::cancelled
                                                              : TransferState::failed;
    std::optional<std::filesystem::path> location;
    if (ending == Ending::completed) location = created->path;
    platform::postToMain([appState = manager.appState(), id, state, location] {
        if (appState) appState->finishTransfer(id, state, location);
    });
    return location;
}

}  // namespace daverost::sync
