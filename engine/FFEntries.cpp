/*
 * Defines the process-wide slot tables and builds, from the lists in FFEntries.h, a constant array
 * of name and store pairs for each FFmpeg library. kRows gathers these arrays by row number, and
 * FFRowEntryPoints hands out a row's array with its length. Storing an address through an entry
 * writes straight into the slot table defined here.
 */
#include "engine/FFEntries.h"

#include <iterator>

namespace engine {

TFFAVCodec FFAVCodec;
TFFAVDevice FFAVDevice;
TFFAVFilter FFAVFilter;
TFFAVFormat FFAVFormat;
TFFAVUtil FFAVUtil;
TFFSwResample FFSwResample;
TFFSwScale FFSwScale;

namespace {

// Builds {name, store} for each entry of a list into the given table.
#define FF_ENTRY(table, name)                                                                      \
    {#name, [](void* address) { table.name = reinterpret_cast<decltype(table.name)>(address); }},
// The lists call X with a name alone, so each wrapper fixes the table that the name belongs to.
#define FF_AVCODEC_ENTRY(name) FF_ENTRY(FFAVCodec, name)
#define FF_AVDEVICE_ENTRY(name) FF_ENTRY(FFAVDevice, name)
#define FF_AVFILTER_ENTRY(name) FF_ENTRY(FFAVFilter, name)
#define FF_AVFORMAT_ENTRY(name) FF_ENTRY(FFAVFormat, name)
#define FF_AVUTIL_ENTRY(name) FF_ENTRY(FFAVUtil, name)
#define FF_SWRESAMPLE_ENTRY(name) FF_ENTRY(FFSwResample, name)
#define FF_SWSCALE_ENTRY(name) FF_ENTRY(FFSwScale, name)

const TFFEntryPoint kAVCodec[] = {FF_AVCODEC_ENTRIES(FF_AVCODEC_ENTRY)};
const TFFEntryPoint kAVDevice[] = {FF_AVDEVICE_ENTRIES(FF_AVDEVICE_ENTRY)};
const TFFEntryPoint kAVFilter[] = {FF_AVFILTER_ENTRIES(FF_AVFILTER_ENTRY)};
const TFFEntryPoint kAVFormat[] = {FF_AVFORMAT_ENTRIES(FF_AVFORMAT_ENTRY)};
const TFFEntryPoint kAVUtil[] = {FF_AVUTIL_ENTRIES(FF_AVUTIL_ENTRY)};
const TFFEntryPoint kSwResample[] = {FF_SWRESAMPLE_ENTRIES(FF_SWRESAMPLE_ENTRY)};
const TFFEntryPoint kSwScale[] = {FF_SWSCALE_ENTRIES(FF_SWSCALE_ENTRY)};

struct TRowEntries {
    const TFFEntryPoint* entries;
    int count;
};

template <size_t N> constexpr TRowEntries Row(const TFFEntryPoint (&entries)[N]) {
    return {entries, static_cast<int>(N)};
}

// The index is the row number, so the order must stay. The C library row is written out because
// Row cannot deduce a size from an empty list.
const TRowEntries kRows[] = {Row(kAVCodec), Row(kAVDevice),   Row(kAVFilter), Row(kAVFormat),
                             Row(kAVUtil),  Row(kSwResample), Row(kSwScale),  {nullptr, 0}};

} // namespace

const TFFEntryPoint* FFRowEntryPoints(int row, int& count) {
    // Rows -1 and 8 are refused here; row 7 passes and still gives nullptr with a count of 0.
    if (row < 0 || row >= static_cast<int>(std::size(kRows))) {
        count = 0;
        return nullptr;
    }
    count = kRows[row].count;
    return kRows[row].entries;
}

} // namespace engine
