#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "sync/HttpRequestReader.h"
#include "sync/ReceiverStream.h"

namespace daverost {
class MacSyncManager;
}

namespace daverost::sync {

struct UploadRequest {
    std::string fileName;        // as the phone asked; made safe here
    std::int64_t contentLength;  // -1 when none
    bool isChunked = false;
    Bytes initialOverflow;  // body bytes that came with the head
};

// Streams one uploaded file into the Downloads folder under a new name and keeps its record in
// the transfer list (registered, progress at most every 0.1 s, finished) on the main thread.
// The file's location when the whole body arrived and was written; nothing when it was
// cancelled, cut short, not writable or had neither a length nor chunked coding. A cut or
// failed file is removed; a cancelled one too.
std::optional<std::filesystem::path> receiveUploadedFile(MacSyncManager& manager, ReceiverStream& stream,
                                                         UploadRequest request);

}  // namespace daverost::sync
