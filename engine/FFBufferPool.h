#pragma once

// The frame buffer pool: picture buffers kept per input stream for a video decoder that can
// decode into buffers given to it (AV_CODEC_CAP_DR1). The decoder takes a buffer through its
// get-buffer callback (PoolGetBuffer). Everyone who holds the picture (the decoder, which may
// keep it as a reference picture, and the filter graphs it is pushed into) holds a reference to
// the buffer; when the last of them lets go, the buffer goes back to its pool
// (PoolReleaseBuffer), and the next picture of the same size and pixel format reuses it.
//
// Threads: with frame threading the decoder asks for buffers on its own threads, and a picture
// is let go on whichever thread holds it last; the pool serves both under its own lock. The
// input stream that owns the pool may let it go while buffers are still out: the buffers
// waiting in the pool are freed at once, the pool itself when its last buffer comes back.

#include "engine/FFEntries.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {

class TFrameBufferPool;

// Lets go of the owner's hold on a pool: FreeBufferPool.
struct TBufferPoolFree {
    void operator()(TFrameBufferPool* pool) const;
};
using TBufferPoolPtr = std::unique_ptr<TFrameBufferPool, TBufferPoolFree>;

// A new, empty pool, held by the caller.
TBufferPoolPtr NewBufferPool();

// Makes a decoder that is not open yet take its pictures from pool: the pool becomes the
// context's opaque pointer and PoolGetBuffer its get-buffer callback. Close the decoder before
// letting go of the pool.
void UseBufferPool(AVCodecContext& decoder, TFrameBufferPool& pool);

// The decoder's get-buffer callback; context->opaque is the pool. Gives the frame a buffer for
// its size and pixel format: the buffer given back last when it fits, else a new one, which
// replaces it. A frame the pool does not serve (not video, a decoder without direct rendering, a
// hardware pixel format) gets the library's own buffer (avcodec_default_get_buffer2), which the
// library frees itself. Answers 0; -1 for an invalid picture size or pixel format (logged); or a
// negative library code. The frame owns the reference it gets: av_frame_unref lets it go.
int PoolGetBuffer(AVCodecContext* context, AVFrame* frame, int flags);

// The free routine of a pool buffer, run by the library on whatever thread lets go of the last
// reference to it (the decoder's or a filter's): opaque is the pool buffer, which goes back to
// the head of its pool, or is freed when the pool's owner has let go of the pool.
void PoolReleaseBuffer(void* opaque, uint8_t* data);

// Lets go of the owner's hold on the pool: every buffer waiting in it is freed; buffers still out
// are freed when they come back, and the pool with the last of them. Nothing for nullptr.
void FreeBufferPool(TFrameBufferPool* pool);

// The number of buffers waiting in the pool.
size_t PoolFreeCount(TFrameBufferPool& pool);

} // namespace engine
