#include "engine/FFBufferPool.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace engine {

namespace {

// The planes' least alignment; a decoder that needs more says so (avcodec_align_dimensions2).
constexpr int kPlaneAlign = 32;

} // namespace

// One picture buffer: a single allocation holding every plane, for pictures of one size and
// pixel format. The decoders of this generation of the libraries never draw beyond the picture,
// so the planes start at the allocation's plane starts, without an edge around them.
struct TPoolBuffer {
    uint8_t* Data[4] = {}; // Data[0] is the allocation; the other planes lie inside it
    int Linesize[4] = {};
    int Size = 0; // bytes of the allocation
    int Height = 0;
    int Width = 0;
    int PixFmt = AV_PIX_FMT_NONE;
    // 0 while it waits in its pool, 1 while it is out. Who holds it while it is out (the decoder,
    // filters) the library counts in the reference it was handed out in.
    int RefCount = 0;
    TFrameBufferPool* Pool = nullptr;

    TPoolBuffer() = default;
    TPoolBuffer(const TPoolBuffer&) = delete;
    TPoolBuffer& operator=(const TPoolBuffer&) = delete;
    ~TPoolBuffer() { FFAVUtil.av_freep(&Data[0]); }
};

class TFrameBufferPool {
public:
    int GetBuffer(AVCodecContext& context, AVFrame& frame, int flags);
    // A buffer whose last reference has gone.
    void GiveBack(std::unique_ptr<TPoolBuffer> buffer);
    // The owner lets go.
    void Release();
    size_t FreeCount();

private:
    // Drops one hold, with the lock taken; the last one frees the pool.
    void DropHold(std::unique_lock<std::mutex>& lock);

    std::mutex fLock;
    std::vector<std::unique_ptr<TPoolBuffer>> fFree; // the head of the pool is the back
    int fHolds = 1;                                  // the owner's and one per buffer out
    bool fOwned = true;
};

namespace {

// A buffer for pictures of the frame's size and pixel format, with the room and alignment the
// decoder needs. Without it: nullptr, and result is the library's code.
std::unique_ptr<TPoolBuffer> AllocBuffer(AVCodecContext& context, const AVFrame& frame,
                                         TFrameBufferPool& pool, int& result) {
    std::unique_ptr<TPoolBuffer> buffer(new (std::nothrow) TPoolBuffer);
    if (!buffer) {
        result = AVERROR(ENOMEM);
        return nullptr;
    }
    int width = frame.width;
    int height = frame.height;
    int linesizeAlign[AV_NUM_DATA_POINTERS] = {};
    FFAVCodec.avcodec_align_dimensions2(&context, &width, &height, linesizeAlign);
    const int align = std::max(kPlaneAlign, *std::ranges::max_element(linesizeAlign));
    result = FFAVUtil.av_image_alloc(buffer->Data, buffer->Linesize, width, height,
                                     static_cast<AVPixelFormat>(frame.format), align);
    if (result < 0) {
        FFAVUtil.av_log(&context, AV_LOG_ERROR, "alloc_buffer: av_image_alloc() failed\n");
        return nullptr;
    }
    // A decoder may pass on parts it did not write after an error: never what the memory held.
    std::memset(buffer->Data[0], 0, size_t(result));
    buffer->Size = result;
    buffer->Width = frame.width;
    buffer->Height = frame.height;
    buffer->PixFmt = frame.format;
    buffer->Pool = &pool;
    return buffer;
}

} // namespace

int TFrameBufferPool::GetBuffer(AVCodecContext& context, AVFrame& frame, int flags) {
    if (context.codec_type != AVMEDIA_TYPE_VIDEO || !context.codec ||
        !(context.codec->capabilities & AV_CODEC_CAP_DR1))
        return FFAVCodec.avcodec_default_get_buffer2(&context, &frame, flags);
    if (FFAVUtil.av_image_check_size(unsigned(frame.width), unsigned(frame.height), 0, &context) <
            0 ||
        frame.format == AV_PIX_FMT_NONE) {
        FFAVUtil.av_log(&context, AV_LOG_ERROR, "codec_get_buffer: image parameters invalid\n");
        return -1;
    }
    const AVPixFmtDescriptor* descriptor =
        FFAVUtil.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!descriptor)
        return AVERROR(EINVAL);
    if (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL)
        return FFAVCodec.avcodec_default_get_buffer2(&context, &frame, flags);

    std::unique_ptr<TPoolBuffer> buffer;
    {
        const std::lock_guard lock(fLock);
        if (!fFree.empty()) {
            buffer = std::move(fFree.back());
            fFree.pop_back();
        }
    }
    // The head buffer serves pictures of its own size and format only; it makes room for one
    // that does.
    if (!buffer || buffer->Width != frame.width || buffer->Height != frame.height ||
        buffer->PixFmt != frame.format) {
        buffer.reset();
        int result = 0;
        buffer = AllocBuffer(context, frame, *this, result);
        if (!buffer)
            return result;
    }
    assert(buffer->RefCount == 0);
    AVBufferRef* reference = FFAVUtil.av_buffer_create(buffer->Data[0], size_t(buffer->Size),
                                                       PoolReleaseBuffer, buffer.get(), 0);
    if (!reference) {
        const std::lock_guard lock(fLock);
        fFree.push_back(std::move(buffer));
        return AVERROR(ENOMEM);
    }
    buffer->RefCount = 1;
    {
        const std::lock_guard lock(fLock);
        ++fHolds;
    }
    frame.buf[0] = reference;
    for (int plane = 0; plane < 4; ++plane) {
        frame.data[plane] = buffer->Data[plane];
        frame.linesize[plane] = buffer->Linesize[plane];
    }
    frame.extended_data = frame.data;
    buffer.release(); // now owned by the reference, given back through PoolReleaseBuffer
    return 0;
}

void TFrameBufferPool::GiveBack(std::unique_ptr<TPoolBuffer> buffer) {
    assert(buffer->RefCount == 1);
    buffer->RefCount = 0;
    std::unique_lock lock(fLock);
    assert(std::ranges::none_of(fFree, [&](const auto& waiting) { return waiting == buffer; }));
    if (fOwned)
        fFree.push_back(std::move(buffer));
    DropHold(lock);
    // A buffer of a pool that was let go is freed here, after the pool's lock.
}

void TFrameBufferPool::Release() {
    std::vector<std::unique_ptr<TPoolBuffer>> waiting;
    std::unique_lock lock(fLock);
    fOwned = false;
    waiting.swap(fFree);
    DropHold(lock);
}

size_t TFrameBufferPool::FreeCount() {
    const std::lock_guard lock(fLock);
    return fFree.size();
}

void TFrameBufferPool::DropHold(std::unique_lock<std::mutex>& lock) {
    const bool last = --fHolds == 0;
    lock.unlock();
    if (last)
        delete this;
}

void TBufferPoolFree::operator()(TFrameBufferPool* pool) const {
    FreeBufferPool(pool);
}

TBufferPoolPtr NewBufferPool() {
    return TBufferPoolPtr(new TFrameBufferPool);
}

void UseBufferPool(AVCodecContext& decoder, TFrameBufferPool& pool) {
    decoder.opaque = &pool;
    decoder.get_buffer2 = PoolGetBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // The pool serves any thread: frame threads take their buffers themselves instead of waiting
    // for the thread that feeds the decoder to take them on their behalf. Libraries from major
    // version 60 on always work so and no longer have the switch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    decoder.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

int PoolGetBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    return static_cast<TFrameBufferPool*>(context->opaque)->GetBuffer(*context, *frame, flags);
}

void PoolReleaseBuffer(void* opaque, uint8_t*) {
    std::unique_ptr<TPoolBuffer> buffer(static_cast<TPoolBuffer*>(opaque));
    TFrameBufferPool* pool = buffer->Pool;
    pool->GiveBack(std::move(buffer));
}

void FreeBufferPool(TFrameBufferPool* pool) {
    if (pool)
        pool->Release();
}

size_t PoolFreeCount(TFrameBufferPool& pool) {
    return pool.FreeCount();
}

} // namespace engine
