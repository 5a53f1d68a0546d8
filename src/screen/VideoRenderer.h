#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/Bytes.h"

namespace daverost {

// A video format built from one SPS/PPS pair, with 4-byte NAL length fields. Renderers derive
// their own from it.
struct VideoFormat {
    Bytes sps;
    Bytes pps;
    virtual ~VideoFormat() = default;
};

// One access unit as length-prefixed NAL units, to be shown as soon as it is decoded.
struct VideoSample {
    std::shared_ptr<const VideoFormat> format;
    Bytes data;
    std::chrono::steady_clock::time_point presentationTime;
    std::chrono::milliseconds duration{1000 / 60};
    bool displayImmediately = true;
    std::uint64_t sequence = 0;  // counts the samples the display enqueued
    // The picture size the phone announced; a decoded frame far larger is dropped, not scaled.
    int announcedWidth = 0;
    int announcedHeight = 0;
    // Held until the sample is decoded or dropped: the stream's bound on packets in flight.
    std::shared_ptr<const void> inFlight;
};

// What shows the decoded video: the display view hands it formats and samples on the main
// thread; it decodes and presents them at its own pace.
class VideoRenderer {
  public:
    enum class Status { unknown, rendering, failed };
    virtual ~VideoRenderer() = default;

    // The format for these parameter sets; nothing when they are refused.
    virtual std::shared_ptr<const VideoFormat> makeFormat(const Bytes& sps, const Bytes& pps) = 0;
    virtual Status status() const = 0;
    // Drops what is queued and the decoder's state; the picture on screen stays.
    virtual void flush() = 0;
    // The same, and the picture on screen goes black.
    virtual void flushRemovingDisplayedImage() = 0;
    virtual void enqueue(VideoSample sample) = 0;
    // The size in pixels the picture is painted at, so a renderer can convert straight to it.
    virtual void setOutputSize(int /*width*/, int /*height*/) {}
};

}  // namespace daverost
