/*
 * Shows the phone's H.264 stream and turns mouse, wheel and key input over it into callbacks.
 * Annex B data is split, parameter sets become a format, and the other units go to the renderer as
 * numbered samples. Converted images come back on the renderer's thread through frameDecoded(),
 * which leaves the newest one under frameLock_ for paintEvent() on the main thread. Input
 * positions are normalized against the same video size that places the picture, so the two stay in
 * step after a resize. No sample is passed on until both an SPS and a PPS have been accepted.
 */
#include "screen/H264DisplayView.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <chrono>
#include <cmath>

#include "screen/AnnexB.h"
#include "screen/FfmpegVideoRenderer.h"
#include "screen/ScreenKeyMapping.h"

namespace daverost {

// The callback captures this before the members exist. That works because the renderer calls it
// only after a sample or a removing flush was queued, which cannot happen during construction.
H264DisplayView::H264DisplayView(QWidget* parent, int decoderThreads)
    : H264DisplayView(
          parent, std::unique_ptr<VideoRenderer>(new FfmpegVideoRenderer(
                      [this](const QImage& image, std::uint64_t sequence) { frameDecoded(image, sequence); },
                      decoderThreads))) {}

H264DisplayView::H264DisplayView(QWidget* parent, std::unique_ptr<VideoRenderer> renderer)
    : QWidget(parent), renderer_(std::move(renderer)) {
    // Without a given renderer the view makes its own, wired to frameDecoded() in the same way.
    if (!renderer_)
        renderer_ = std::make_unique<FfmpegVideoRenderer>(
            [this](const QImage& image, std::uint64_t sequence) { frameDecoded(image, sequence); },
            defaultDecoderThreads);
    clock_ = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    setFocusPolicy(Qt::ClickFocus);
    // Qt may skip clearing the widget because paintEvent() fills the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    updateOutputSize();
}

H264DisplayView::~H264DisplayView() {
    // The decode thread calls back into this view: it ends first.
    renderer_.reset();
}

// Takes one buffer of the stream. Parameter sets in it are remembered even when it also holds
// picture data; a buffer marked as configuration is never queued as a sample.
void H264DisplayView::enqueueAnnexBFrame(const std::uint8_t* data, std::size_t size, bool isConfig,
                                         std::shared_ptr<const void> inFlight) {
    const auto units = splitAnnexBNalUnits(data, size);
    if (units.empty()) return;
    std::vector<NalUnitSpan> frame;
    bool newParameters = false;
    for (const auto& unit : units) {
        const int type = nalUnitType(data[unit.offset]);
        if (type == nalTypeSps || type == nalTypePps) {
            (type == nalTypeSps ? sps_ : pps_) = Bytes(data + unit.offset, data + unit.offset + unit.size);
            newParameters = true;
        } else {
            frame.push_back(unit);
        }
    }
    // Runs before the sample is built, so a picture that arrives together with new parameter sets
    // is decoded with those.
    if (newParameters) updateFormatDescription();
    if (isConfig || frame.empty() || !formatDescription_) return;

    VideoSample sample;
    sample.format = formatDescription_;
    sample.data = lengthPrefixed(data, frame);
    sample.presentationTime = std::chrono::steady_clock::now();
    sample.sequence = nextSequence_++;
    sample.announcedWidth = announcedWidth_;
    sample.announcedHeight = announcedHeight_;
    sample.inFlight = std::move(inFlight);
    // The flush has to come before the enqueue: it empties the renderer's queue, so in the other
    // order it would discard this very sample.
    if (renderer_->status() == VideoRenderer::Status::failed) renderer_->flush();
    renderer_->enqueue(std::move(sample));
}

void H264DisplayView::updateFormatDescription() {
    // Both sets are needed; a refused pair leaves the previous format in use.
    if (!sps_ || !pps_) return;
    // The renderer returns the same format for an unchanged pair, so parameter sets repeated in
    // the stream do not open a new decoder.
    if (auto format = renderer_->makeFormat(*sps_, *pps_)) formatDescription_ = std::move(format);
}

// The layout size is kept at 1 or more, while the announced size is 0 for both sides unless both
// are valid: 1080 by 0 lays out as 1080 by 1 and is announced as 0 by 0.
void H264DisplayView::setVideoDimensions(int width, int height) {
    videoWidth_ = std::max(width, 1);
    videoHeight_ = std::max(height, 1);
    const bool announced = width >= 1 && height >= 1;
    announcedWidth_ = announced ? width : 0;
    announcedHeight_ = announced ? height : 0;
    updateOutputSize();
    update();
}

void H264DisplayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateOutputSize();
}

void H264DisplayView::updateOutputSize() {
    // The picture's rectangle in device pixels: the decoder's thread converts each frame to it.
    const auto target = pictureRect();
    if (!target) return;
    const double scale = devicePixelRatioF();
    // At least 1 on each side, because the renderer takes 0 to mean the frame's own size. A width
    // of 300.4 at a scale of 1.5 becomes 451.
    renderer_->setOutputSize(std::max(1, static_cast<int>(std::lround(target->width * scale))),
                             std::max(1, static_cast<int>(std::lround(target->height * scale))));
}

// Forgetting the parameter sets as well means that pictures are dropped until a new SPS and PPS
// arrive. The renderer answers the flush with a null image, which clears the view.
void H264DisplayView::resetDecoder() {
    formatDescription_.reset();
    sps_.reset();
    pps_.reset();
    renderer_->flushRemovingDisplayedImage();
}

std::optional<PictureRect> H264DisplayView::pictureRect() const {
    return aspectFitRect(width(), height(), videoWidth_, videoHeight_);
}

QImage H264DisplayView::displayedImage() const {
    return image_;
}

// Called on the renderer's thread, so it touches no widget state and leaves painting to a queued
// call. A null image takes the same way and replaces the shown picture with black.
void H264DisplayView::frameDecoded(const QImage& image, std::uint64_t sequence) {
    if (!image.isNull()) ++framesConverted_;
    {
        std::lock_guard guard(frameLock_);
        // Only the newest frame waits for painting; an older one not yet painted is skipped.
        pendingImage_ = image;
        pendingSequence_ = sequence;
        hasPending_ = true;
        // The call already queued will find this newer image, so a fast stream does not pile up
        // repaints.
        if (updateQueued_) return;
        updateQueued_ = true;
    }
    // Painted at once when the main thread gets to it; a hidden view paints it when shown.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                std::lock_guard guard(frameLock_);
                // Cleared before painting: a frame that arrives during the repaint then queues
                // another call instead of being left waiting.
                updateQueued_ = false;
            }
            repaint();
        },
        Qt::QueuedConnection);
}

void H264DisplayView::paintEvent(QPaintEvent*) {
    std::uint64_t painted = 0;
    {
        std::lock_guard guard(frameLock_);
        // Without a new frame, as after an expose or a resize, image_ is simply drawn again and
        // painted stays 0.
        if (hasPending_) {
            image_ = pendingImage_;
            painted = pendingSequence_;
            pendingImage_ = QImage();
            hasPending_ = false;
        }
    }
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Frames come converted to the picture's size, so this is a plain copy; only a frame made
    // before a resize is scaled, until its redraw at the new size arrives.
    if (const auto target = pictureRect(); target && !image_.isNull())
        painter.drawImage(QRectF(target->x, target->y, target->width, target->height), image_);
    painter.end();
    // Reported after the lock is released and the painter closed. Zero means nothing new was
    // painted, and a frame converted again for a new size is reported again under its old number.
    if (painted != 0 && onFramePainted) onFramePainted(painted);
}

std::optional<NormalizedPoint> H264DisplayView::normalizedVideoPoint(const QPointF& location) const {
    // The namespace is spelled out because the member of the same name hides the free function.
    return daverost::normalizedVideoPoint(location.x(), location.y(), width(), height(), videoWidth_,
                                          videoHeight_);
}

// A right click acts on the press. A left press only records where it began; the release decides
// what it was.
void H264DisplayView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        if (onRightClick) onRightClick();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    dragStartNorm_ = normalizedVideoPoint(event->position());
}

void H264DisplayView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const auto start = dragStartNorm_;
    // Cleared before the callbacks run, so a later release without a press of its own cannot reuse
    // this start.
    dragStartNorm_.reset();
    const auto gesture = classifyGesture(start, normalizedVideoPoint(event->position()));
    if (const auto* tap = std::get_if<TapGesture>(&gesture)) {
        if (onTap) onTap(tap->x, tap->y);
    } else if (const auto* drag = std::get_if<DragGesture>(&gesture)) {
        if (onDrag) onDrag(drag->x1, drag->y1, drag->x2, drag->y2, drag->duration);
    }
}

void H264DisplayView::wheelEvent(QWheelEvent* event) {
    event->accept();
    const double now = clock_();
    // At most one step per 45 ms, about 22 a second; events in between are dropped, not added up.
    if (now - lastScrollTime_ < 0.045) return;
    lastScrollTime_ = now;
    // Pixel deltas from a touchpad; a wheel notch (120) counts as one full step (40).
    const double delta =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 3.0;
    const auto step = scrollStep(delta);
    if (!step) return;
    // With no point on the picture under the pointer, the scroll is sent to its centre.
    const auto point = normalizedVideoPoint(event->position()).value_or(NormalizedPoint{0.5, 0.5});
    if (onScroll) onScroll(point.x, point.y, *step);
}

// Accepts every key, mapped or not, so none travels on to the parent widgets.
void H264DisplayView::keyPressEvent(QKeyEvent* event) {
    event->accept();
    const auto key = mapScreenKey(event->key(), event->modifiers(), event->text());
    if (key.kind == ScreenKey::Kind::special && onSpecialKey) onSpecialKey(key.value);
    if (key.kind == ScreenKey::Kind::text && onTypeText) onTypeText(key.value);
}

}  // namespace daverost
