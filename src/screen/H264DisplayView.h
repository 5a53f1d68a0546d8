#pragma once

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Bytes.h"
#include "screen/VideoPictureGeometry.h"
#include "screen/VideoRenderer.h"

namespace daverost {

// Shows a live H.264 stream that arrives as Annex-B packets, aspect-fit on black, and turns
// pointer and key input over the picture into callbacks with normalised points. Main thread only.
class H264DisplayView : public QWidget {
  public:
    // Slice threads of the decoder: 1080×2340 frames were painted as soon with 4 as with 8 or
    // the decoder's own choice (bench/screen), and 4 leave the other cores to the rest.
    static constexpr int defaultDecoderThreads = 4;

    // Decodes with libavcodec on `decoderThreads` slice threads (0: the decoder chooses) and
    // paints the frames.
    explicit H264DisplayView(QWidget* parent = nullptr, int decoderThreads = defaultDecoderThreads);
    // Hands the samples to `renderer`; without one, decodes as above.
    H264DisplayView(QWidget* parent, std::unique_ptr<VideoRenderer> renderer);
    ~H264DisplayView() override;

    // `inFlight` goes with the frame to the decoder and is dropped once the frame is decoded.
    void enqueueAnnexBFrame(const std::uint8_t* data, std::size_t size, bool isConfig,
                            std::shared_ptr<const void> inFlight = {});
    void enqueueAnnexBFrame(const Bytes& data, bool isConfig, std::shared_ptr<const void> inFlight = {}) {
        enqueueAnnexBFrame(data.data(), data.size(), isConfig, std::move(inFlight));
    }
    void setVideoDimensions(int width, int height);
    void resetDecoder();

    std::function<void(double x, double y)> onTap;
    std::function<void(double x1, double y1, double x2, double y2, int duration)> onDrag;
    std::function<void(double x, double y, double delta)> onScroll;
    std::function<void()> onRightClick;
    std::function<void(const std::string& text)> onTypeText;
    std::function<void(const std::string& name)> onSpecialKey;
    // Called after a decoded frame was painted, with the sequence of the sample it came from.
    std::function<void(std::uint64_t sequence)> onFramePainted;

    int videoWidth() const { return videoWidth_; }
    int videoHeight() const { return videoHeight_; }
    bool hasFormat() const { return formatDescription_ != nullptr; }
    // The picture's rectangle in the view, the one the point mapping uses.
    std::optional<PictureRect> pictureRect() const;
    // The image painted last (null when black).
    QImage displayedImage() const;
    // Frames the decoder converted and handed over, painted or not (a newer one replaces one that
    // waits for its paint).
    std::uint64_t framesConverted() const { return framesConverted_.load(); }
    // Seconds on a steady clock; tests put their own in.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::optional<NormalizedPoint> normalizedVideoPoint(const QPointF& location) const;
    void updateFormatDescription();
    void frameDecoded(const QImage& image, std::uint64_t sequence);
    void updateOutputSize();

    std::unique_ptr<VideoRenderer> renderer_;
    std::shared_ptr<const VideoFormat> formatDescription_;
    std::optional<Bytes> sps_;  // the latest parameter sets, also from separate packets
    std::optional<Bytes> pps_;
    int videoWidth_ = 1080;
    int videoHeight_ = 2340;
    // The size as the phone gave it; 0 when it gave none (a side of 0), which bounds no frame.
    int announcedWidth_ = 1080;
    int announcedHeight_ = 2340;
    std::optional<NormalizedPoint> dragStartNorm_;
    double lastScrollTime_ = 0;
    std::uint64_t nextSequence_ = 1;
    std::function<double()> clock_;

    // Filled by the decode thread, taken by paintEvent.
    mutable std::mutex frameLock_;
    QImage pendingImage_;
    std::uint64_t pendingSequence_ = 0;
    bool hasPending_ = false;
    bool updateQueued_ = false;
    QImage image_;
    std::atomic<std::uint64_t> framesConverted_{0};
};

}  // namespace daverost
