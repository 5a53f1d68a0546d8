#include "screen/FfmpegVideoRenderer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "screen/VideoPictureGeometry.h"

namespace daverost {

// A format is an opened decoder configured with the parameter sets (avcC), so a refused pair
// is found when the format is made, as with the platform's format descriptions.
struct FfmpegVideoRenderer::Decoder : VideoFormat {
    AVCodecContext* context = nullptr;
    ~Decoder() override { avcodec_free_context(&context); }
};

namespace {

// Painted pictures are mostly smaller than the phone's: fast bilinear is as quick as point
// sampling there and keeps thin lines and text from breaking up.
constexpr int scaleFlags = SWS_FAST_BILINEAR;

Bytes avcConfiguration(const Bytes& sps, const Bytes& pps) {
    Bytes out{1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    out.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(sps.size()));
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(pps.size()));
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
}

}  // namespace

FfmpegVideoRenderer::FfmpegVideoRenderer(FrameSink onFrame, int threadCount)
    : onFrame_(std::move(onFrame)),
      threadCount_(threadCount),
      frame_(av_frame_alloc()),
      thread_([this] { run(); }) {}

FfmpegVideoRenderer::~FfmpegVideoRenderer() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    av_frame_free(&frame_);
    sws_freeContext(scaler_);
}

std::shared_ptr<const VideoFormat> FfmpegVideoRenderer::makeFormat(const Bytes& sps, const Bytes& pps) {
    if (lastFormat_ && lastFormat_->sps == sps && lastFormat_->pps == pps) return lastFormat_;
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF) return nullptr;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return nullptr;
    auto decoder = std::make_shared<Decoder>();
    decoder->sps = sps;
    decoder->pps = pps;
    decoder->context = avcodec_alloc_context3(codec);
    if (!decoder->context) return nullptr;
    const Bytes extradata = avcConfiguration(sps, pps);
    decoder->context->extradata =
        static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!decoder->context->extradata) return nullptr;
    std::memcpy(decoder->context->extradata, extradata.data(), extradata.size());
    decoder->context->extradata_size = static_cast<int>(extradata.size());
    // Low delay: no frame threads (they hold frames back), so each frame leaves as it is decoded.
    decoder->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    decoder->context->thread_type = FF_THREAD_SLICE;
    decoder->context->thread_count = threadCount_;
    decoder->context->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(decoder->context, codec, nullptr) < 0) return nullptr;
    decoder->context->err_recognition = 0;
    lastFormat_ = decoder;
    return decoder;
}

void FfmpegVideoRenderer::flush() {
    requestFlush(Item::Kind::flush);
}

void FfmpegVideoRenderer::flushRemovingDisplayedImage() {
    requestFlush(Item::Kind::flushRemoving);
}

void FfmpegVideoRenderer::requestFlush(Item::Kind kind) {
    {
        std::lock_guard guard(lock_);
        items_.clear();
        items_.push_back(Item{kind, {}});
    }
    status_ = Status::unknown;
    wake_.notify_one();
}

void FfmpegVideoRenderer::enqueue(VideoSample sample) {
    if (!std::dynamic_pointer_cast<const Decoder>(sample.format)) return;
    {
        std::lock_guard guard(lock_);
        items_.push_back(Item{Item::Kind::sample, std::move(sample)});
    }
    wake_.notify_one();
}

void FfmpegVideoRenderer::setOutputSize(int width, int height) {
    {
        std::lock_guard guard(lock_);
        if (width == outputWidth_ && height == outputHeight_) return;
        outputWidth_ = width;
        outputHeight_ = height;
        // One redraw waiting is enough: it converts at the size current when it runs.
        for (const auto& item : items_)
            if (item.kind == Item::Kind::redraw) return;
        items_.push_back(Item{Item::Kind::redraw, {}});
    }
    wake_.notify_one();
}

bool FfmpegVideoRenderer::newerSampleWaiting() {
    std::lock_guard guard(lock_);
    return !items_.empty() && items_.front().kind == Item::Kind::sample;
}

void FfmpegVideoRenderer::run() {
    for (;;) {
        Item item;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return stopping_ || !items_.empty(); });
            if (stopping_) break;
            item = std::move(items_.front());
            items_.pop_front();
        }
        if (item.kind == Item::Kind::sample) {
            decode(item.sample);
            continue;
        }
        if (item.kind == Item::Kind::redraw) {
            if (hasFrame_) deliver(frame_);
            continue;
        }
        if (current_) avcodec_flush_buffers(static_cast<const Decoder&>(*current_).context);
        if (item.kind == Item::Kind::flushRemoving) {
            av_frame_unref(frame_);
            hasFrame_ = false;
            onFrame_(QImage(), 0);
        }
    }
    av_frame_unref(frame_);
    current_.reset();
}

void FfmpegVideoRenderer::decode(const VideoSample& sample) {
    if (current_ != sample.format) current_ = sample.format;
    AVCodecContext* context = static_cast<const Decoder&>(*current_).context;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (packet && frame && frame_ && av_new_packet(packet, static_cast<int>(sample.data.size())) == 0) {
        std::memcpy(packet->data, sample.data.data(), sample.data.size());
        packet->pts = static_cast<std::int64_t>(sample.sequence);
        const int sent = avcodec_send_packet(context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            status_ = Status::failed;
        } else {
            while (avcodec_receive_frame(context, frame) == 0) {
                status_ = Status::rendering;
                // Parameter sets far from the announced size: too costly to convert, dropped.
                if (farLargerThanAnnounced(frame->width, frame->height, sample.announcedWidth,
                                           sample.announcedHeight)) {
                    av_frame_unref(frame);
                    continue;
                }
                av_frame_unref(frame_);
                av_frame_move_ref(frame_, frame);
                hasFrame_ = true;
                frameShown_ = false;
            }
        }
    }
    // Behind the stream, a frame that the next one replaces before it could be painted is not
    // converted: the time goes to catching up. It is shown when no sample follows.
    if (hasFrame_ && !frameShown_ && !newerSampleWaiting()) deliver(frame_);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

QImage FfmpegVideoRenderer::takeImage(int width, int height) {
    // Images the view still holds are shared; only a detached one may be written again.
    for (auto& image : pool_)
        if (image.isDetached() && image.width() == width && image.height() == height) return image;
    // libswscale's vector code may write a little past the last row: the buffer has room for it.
    const qsizetype stride = static_cast<qsizetype>(width) * 4;
    auto* buffer = static_cast<uchar*>(av_malloc(static_cast<std::size_t>(stride) * (height + 1) + 64));
    if (!buffer) return {};
    QImage image(
        buffer, width, height, stride, QImage::Format_RGB32, [](void* data) { av_free(data); }, buffer);
    if (pool_.size() >= 3) pool_.erase(pool_.begin());
    pool_.push_back(image);
    return image;
}

void FfmpegVideoRenderer::deliver(const AVFrame* frame) {
    int width = frame->width, height = frame->height;
    {
        std::lock_guard guard(lock_);
        if (outputWidth_ > 0 && outputHeight_ > 0) {
            width = outputWidth_;
            height = outputHeight_;
        }
    }
    // Converting straight to the painted size leaves the painter a plain copy of a small image.
    scaler_ =
        sws_getCachedContext(scaler_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             width, height, AV_PIX_FMT_RGB32, scaleFlags, nullptr, nullptr, nullptr);
    if (!scaler_) return;
    QImage image = takeImage(width, height);
    if (image.isNull()) return;
    // Taken from the pool, the image is shared with it: write through the pool's copy's bits
    // without detaching.
    std::uint8_t* destination[4] = {const_cast<std::uint8_t*>(image.constBits()), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, destination, strides);
    frameShown_ = true;
    onFrame_(image, static_cast<std::uint64_t>(frame->best_effort_timestamp));
}

}  // namespace daverost
