#include "imaging/codecs/dicomfilt.h"
#include "imaging/codecs/iefiltstep.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/Stream.h"

#include <array>
#include <vector>

// The lossless process of JPEG (start of frame 3): Huffman-coded differences to a prediction
// from the left, upper and upper-left samples of the same component.
namespace imaging {

namespace {

// A canonical Huffman table of at most 17 symbols (difference categories 0 to 16).
class THuffmanTable {
public:
    // From the 16 code counts and the symbols; false for more codes than their lengths hold or
    // a symbol above 16.
    bool Build(const uint8_t* Counts, const uint8_t* Symbols) {
        int32_t code = 0, k = 0;
        fFast.fill({0, 0});
        for (int32_t length = 1; length <= 16; ++length) {
            fFirstIndex[length] = k;
            fFirstCode[length] = code;
            for (int32_t i = 0; i < Counts[length - 1]; ++i, ++k, ++code) {
                if (Symbols[k] > 16 || code >= 1 << length) // more codes than the length holds
                    return false;
                fSymbols[size_t(k)] = Symbols[k];
                if (length <= 8)
                    for (int32_t fill = 0; fill < 1 << (8 - length); ++fill)
                        fFast[size_t(code << (8 - length) | fill)] = {Symbols[k], uint8_t(length)};
            }
            fLastCode[length] = code; // one past the last code of this length
            code <<= 1;
        }
        return true;
    }

    // The symbol of the code at the front of Bits (16 bits, most significant first) and its
    // length; length 0 when no code matches.
    std::pair<uint8_t, int32_t> Decode(uint32_t Bits) const {
        const auto fast = fFast[Bits >> 8];
        if (fast.second)
            return {fast.first, fast.second};
        for (int32_t length = 9; length <= 16; ++length) {
            const int32_t code = int32_t(Bits >> (16 - length));
            if (code < fLastCode[length])
                return {fSymbols[size_t(fFirstIndex[length] + code - fFirstCode[length])], length};
        }
        return {0, 0};
    }

private:
    std::array<std::pair<uint8_t, uint8_t>, 256> fFast{};
    std::array<uint8_t, 17> fSymbols{};
    std::array<int32_t, 17> fFirstIndex{}, fFirstCode{}, fLastCode{};
};

// Reads the destuffed scan data most significant bit first; past its end every bit is 0.
class TBitReader {
public:
    explicit TBitReader(const std::vector<uint8_t>& Data) : fData(Data) {}

    // The next 32 bits, most significant first: a code of up to 16 bits and its extra bits.
    uint32_t Peek32() {
        if (fCount < 32)
            Fill();
        return uint32_t(fBits >> (fCount - 32));
    }
    void Skip(int32_t N) { fCount -= N; }
    // Drops the bits of the current byte and continues at byte Position.
    void JumpTo(size_t Position) {
        fPos = Position;
        fCount = 0;
        fBits = 0;
    }
    // The index of the first byte not yet fully consumed.
    size_t BytePosition() const { return fPos - size_t(fCount / 8); }

private:
    // Tops the bit buffer up to at least 57 bits: whole bytes, eight at a time when they are
    // there.
    void Fill() {
        if (fPos + 8 <= fData.size()) {
            const int32_t bytes = (63 - fCount) >> 3;
            const uint64_t next = platform::GetBE<uint64_t>(fData.data() + fPos);
            fBits = fBits << (bytes * 8) | next >> (64 - bytes * 8);
            fPos += size_t(bytes);
            fCount += bytes * 8;
            return;
        }
        while (fCount <= 56) {
            fBits = fBits << 8 | (fPos < fData.size() ? fData[fPos] : 0);
            ++fPos;
            fCount += 8;
        }
    }
    const std::vector<uint8_t>& fData;
    size_t fPos = 0;
    uint64_t fBits = 0;
    int32_t fCount = 0;
};

struct TFrame {
    int32_t Precision = 0, Lines = 0, SamplesPerLine = 0, Components = 0;
    bool Lossless = false, ScanFound = false;
    int32_t Predictor = 0, RestartInterval = 0;
    size_t ScanStart = 0;
    std::vector<THuffmanTable> Tables;
};

bool IsBareMarker(uint8_t Code) {
    return Code == 0x00 || Code == 0x01 || (Code >= 0xD0 && Code <= 0xD7) || Code == 0xFF;
}

bool IsStartOfFrame(uint8_t Code) {
    return Code >= 0xC0 && Code <= 0xCF && Code != 0xC4 && Code != 0xC8 && Code != 0xCC;
}

// The marker walk from after the start-of-image marker to the end of the scan header; false
// for a broken Huffman table.
bool WalkMarkers(const std::vector<uint8_t>& Data, TFrame& Frame) {
    size_t pos = 2;
    const size_t n = Data.size();
    while (pos + 1 < n && Data[pos] == 0xFF) {
        const uint8_t code = Data[pos + 1];
        pos += 2;
        if (IsBareMarker(code))
            continue;
        if (pos + 2 > n)
            break;
        const size_t length = platform::GetBE<uint16_t>(Data.data() + pos);
        if (length < 2 || pos + length > n)
            break;
        const uint8_t* segment = Data.data() + pos + 2;
        const size_t size = length - 2;
        if (IsStartOfFrame(code) && size >= 6) {
            Frame.Precision = segment[0];
            Frame.Lines = platform::GetBE<uint16_t>(segment + 1);
            Frame.SamplesPerLine = platform::GetBE<uint16_t>(segment + 3);
            Frame.Components = segment[5];
            Frame.Lossless = Frame.Lossless || code == 0xC3;
        } else if (code == 0xC4) {
            for (size_t at = 0, number = 0; at < size; ++number) {
                if (at + 17 > size)
                    return false;
                const uint8_t* counts = segment + at + 1;
                int32_t total = 0;
                for (int32_t i = 0; i < 16; ++i)
                    total += counts[i];
                if (total > 17 || at + 17 + size_t(total) > size)
                    return false;
                if (Frame.Tables.size() <= number)
                    Frame.Tables.resize(number + 1);
                if (!Frame.Tables[number].Build(counts, counts + 16))
                    return false;
                at += 17 + size_t(total);
            }
        } else if (code == 0xDA && size >= 1) {
            const size_t ns = segment[0];
            if (size >= 1 + 2 * ns + 3) {
                Frame.Predictor = segment[1 + 2 * ns];
                Frame.ScanFound = true;
                Frame.ScanStart = pos + length;
            }
            return true;
        } else if (code == 0xDD && size >= 2) {
            Frame.RestartInterval = platform::GetBE<uint16_t>(segment);
        }
        pos += length;
    }
    return true;
}

// The scan data without stuffing, to the end-of-image marker; the restart markers are taken
// out and their places noted.
std::vector<uint8_t> Destuff(const std::vector<uint8_t>& Data, size_t Start,
                             std::vector<size_t>& Restarts) {
    std::vector<uint8_t> out;
    out.reserve(Data.size() - Start);
    for (size_t i = Start; i < Data.size(); ++i) {
        if (Data[i] != 0xFF || i + 1 >= Data.size()) {
            out.push_back(Data[i]);
            continue;
        }
        const uint8_t next = Data[i + 1];
        if (next == 0x00) {
            out.push_back(0xFF);
            ++i;
        } else if (next >= 0xD0 && next <= 0xD7) {
            Restarts.push_back(out.size());
            ++i;
        } else if (next != 0xFF) {
            break; // the end of image or another marker ends the scan
        }
    }
    return out;
}

int32_t Difference(int32_t Category, uint32_t Bits) {
    if (Category == 0)
        return 0;
    if (Category == 16)
        return 32768;
    const int32_t v = int32_t(Bits);
    return v >= 1 << (Category - 1) ? v : v - ((1 << Category) - 1);
}

int32_t Predict(int32_t Selector, int32_t Ra, int32_t Rb, int32_t Rc) {
    switch (Selector) {
    case 1:
        return Ra;
    case 2:
        return Rb;
    case 3:
        return Rc;
    case 4:
        return Ra + Rb - Rc;
    case 5:
        return Ra + ((Rb - Rc) >> 1);
    case 6:
        return Rb + ((Ra - Rc) >> 1);
    default:
        return (Ra + Rb) >> 1;
    }
}

} // namespace

bool IEDecodeLosslessJPEG(platform::TStream& Stream, uint16_t* Output16, uint8_t* Output8,
                          int64_t Count, int64_t Samples) {
    if (Count < 32 || (!Output16 && !Output8))
        return false;
    std::vector<uint8_t> data(static_cast<size_t>(Count));
    data.resize(size_t(IEReadSome(Stream, data.data(), Count)));
    TFrame frame;
    if (!WalkMarkers(data, frame) || !frame.ScanFound)
        return false;
    if (!frame.Lossless)
        return true;
    const int32_t nf = frame.Components, width = frame.SamplesPerLine;
    // A scan interleaves at most four components.
    if (frame.Tables.empty() || nf < 1 || nf > 4 || frame.Predictor < 1 || frame.Predictor > 7 ||
        frame.Precision < 2 || frame.Precision > 16)
        return false;
    std::vector<const THuffmanTable*> tables(size_t(nf), &frame.Tables[0]);
    if (frame.Tables.size() >= size_t(nf))
        for (int32_t c = 0; c < nf; ++c)
            tables[size_t(c)] = &frame.Tables[size_t(c)];
    std::vector<size_t> restarts;
    const std::vector<uint8_t> scan = Destuff(data, frame.ScanStart, restarts);
    TBitReader bits(scan);
    // The previous and current line of every component, samples of a pixel together.
    const size_t lineValues = size_t(width) * size_t(nf);
    std::vector<int32_t> previous(lineValues, 0), current(lineValues, 0);
    const int32_t base = 1 << (frame.Precision - 1);
    int64_t written = 0, units = 0;
    size_t nextRestart = 0;
    bool intervalStart = true;
    int32_t intervalLine = 0;
    for (int32_t y = 0; y < frame.Lines && written < Samples; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (frame.RestartInterval && units > 0 && units % frame.RestartInterval == 0) {
                while (nextRestart < restarts.size() && restarts[nextRestart] < bits.BytePosition())
                    ++nextRestart;
                bits.JumpTo(nextRestart < restarts.size() ? restarts[nextRestart++] : scan.size());
                intervalStart = true;
                intervalLine = y;
            }
            ++units;
            for (int32_t c = 0; c < nf; ++c) {
                const uint32_t next = bits.Peek32();
                const auto [category, length] = tables[size_t(c)]->Decode(next >> 16);
                if (length == 0)
                    return false;
                const int32_t extra = category == 16 ? 0 : category;
                const uint32_t value = extra ? (next << length) >> (32 - extra) : 0;
                bits.Skip(length + extra);
                const int32_t diff = Difference(category, value);
                const size_t at = size_t(x) * size_t(nf) + size_t(c);
                int32_t prediction;
                if (intervalStart)
                    prediction = base;
                else if (y == intervalLine)
                    prediction = current[at - size_t(nf)];
                else if (x == 0)
                    prediction = previous[at];
                else
                    prediction = Predict(frame.Predictor, current[at - size_t(nf)], previous[at],
                                         previous[at - size_t(nf)]);
                current[at] = (prediction + diff) & 0xFFFF;
            }
            intervalStart = false;
        }
        const int64_t n = std::min<int64_t>(int64_t(lineValues), Samples - written);
        for (int64_t i = 0; i < n; ++i) {
            if (Output16)
                Output16[written + i] = uint16_t(current[size_t(i)]);
            else
                Output8[written + i] = uint8_t(current[size_t(i)]);
        }
        written += n;
        previous.swap(current);
    }
    return true;
}

} // namespace imaging
