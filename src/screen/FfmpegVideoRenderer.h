#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "screen/VideoRenderer.h"

struct AVFrame;
struct SwsContext;

namespace daverost {

// Decodes H.264 samples with libavcodec (low delay, slice threads) on a thread of its own and
// converts each frame with libswscale straight into an RGB32 image of the output size, handed to
// `onFrame` on that thread. A null image means the picture was removed.
class FfmpegVideoRenderer : public VideoRenderer {
  public:
    using FrameSink = std::function<void(const QImage& image, std::uint64_t sequence)>;
    // Slice threads for the decoder; 0 lets it choose. Frame threads are never used: each holds
    // a frame back, so a still phone screen would not show its last picture.
    explicit FfmpegVideoRenderer(FrameSink onFrame, int threadCount = 0);
    ~FfmpegVideoRenderer() override;

    std::shared_ptr<const VideoFormat> makeFormat(const Bytes& sps, const Bytes& pps) override;
    Status status() const override { return status_.load(); }
    void flush() override;
    void flushRemovingDisplayedImage() override;
    void enqueue(VideoSample sample) override;
    // The last frame is converted again at a new size, so a resized window shows it sharp.
    void setOutputSize(int width, int height) override;

  private:
    struct Decoder;
    struct Item {
        enum class Kind { sample, flush, flushRemoving, redraw } kind = Kind::sample;
        VideoSample sample;
    };
    void requestFlush(Item::Kind kind);
    void run();
    void decode(const VideoSample& sample);
    bool newerSampleWaiting();
    void deliver(const AVFrame* frame);
    QImage takeImage(int width, int height);

    FrameSink onFrame_;
    int threadCount_;
    std::atomic<Status> status_{Status::unknown};
    std::shared_ptr<const VideoFormat> lastFormat_;  // main thread: reused for an equal SPS/PPS pair

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Item> items_;
    bool stopping_ = false;
    int outputWidth_ = 0;  // 0: the frame's own size
    int outputHeight_ = 0;

    // Decode thread only.
    std::shared_ptr<const VideoFormat> current_;
    AVFrame* frame_ = nullptr;  // the last decoded frame, kept for a redraw
    bool hasFrame_ = false;
    bool frameShown_ = false;  // converted and handed on
    SwsContext* scaler_ = nullptr;
    std::vector<QImage> pool_;
    std::thread thread_;
};

}  // namespace daverost
