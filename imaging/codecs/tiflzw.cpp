#include "imaging/codecs/tiflzw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/codecs/lzwhash.h"

namespace imaging {

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxWidth = 12;

constexpr std::array<uint8_t, 256> MakeBitReversal() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (i & (1 << bit))
                r |= 0x80 >> bit;
        table[size_t(i)] = uint8_t(r);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

} // namespace

// Every string a code stands for has been decoded before: the table holds where its bytes lie
// in the output since the last clear code and copies them from there, instead of walking a
// chain of prefixes byte by byte.
struct TIETIFFLZWDecoderState {
    const uint8_t* Source;
    int64_t SourceSize;
    int64_t BytePos = 0;
    bool Reversed;
    // Bits not yet read, from the top of the accumulator down.
    uint64_t Bits = 0;
    int32_t BitCount = 0;
    int32_t Width = 9;
    int32_t NextFree = kFirstFree;
    // The previous code's string: where it was written and its length; Prev −1 while the first
    // code of the data or after a clear is awaited.
    int32_t Prev = -1;
    size_t PrevPos = 0;
    uint32_t PrevLength = 0;
    bool Ended = false;
    bool Failed = false;
    int32_t RowLength;
    bool Handed = false;
    // Decoded bytes: the history since the last clear (which the table points into) and the
    // bytes not handed out yet, from Begin to Count.
    std::vector<uint8_t> Out;
    size_t History = 0;
    size_t Begin = 0;
    size_t Count = 0;
    // The strings of codes 258 and up: position in Out and length.
    struct TEntry {
        uint32_t Pos;
        uint32_t Length;
    };
    std::array<TEntry, kMaxCodes> Table{};

    // Room for the longest string and for copies of 16 bytes past it.
    static constexpr size_t kSlack = kMaxCodes + 16;

    TIETIFFLZWDecoderState(const uint8_t* source, int64_t size, int32_t rowLength,
                           int32_t fillOrder)
        : Source(source), SourceSize(size), Reversed(fillOrder == 2), RowLength(rowLength),
          Out(std::max<size_t>(size_t(rowLength) * 2, 65536) + kSlack) {}

    // Reads the next code; false when the source holds too few bits for one.
    bool ReadCode(int32_t& Code) {
        if (BitCount < Width) {
            if (BitCount <= 32 && BytePos + 4 <= SourceSize) {
                const uint8_t* p = Source + BytePos;
                uint32_t word;
                if (Reversed)
                    word = uint32_t(kBitReversal[p[0]]) << 24 | uint32_t(kBitReversal[p[1]]) << 16 |
                           uint32_t(kBitReversal[p[2]]) << 8 | kBitReversal[p[3]];
                else
                    word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                Bits |= uint64_t(word) << (32 - BitCount);
                BitCount += 32;
                BytePos += 4;
            }
            while (BitCount <= 56 && BytePos < SourceSize) {
                uint8_t byte = Source[BytePos++];
                if (Reversed)
                    byte = kBitReversal[byte];
                Bits |= uint64_t(byte) << (56 - BitCount);
                BitCount += 8;
            }
            if (BitCount < Width)
                return false;
        }
        Code = int32_t(Bits >> (64 - Width));
        Bits <<= Width;
        BitCount -= Width;
        return true;
    }

    // Keeps room for one more string: drops what is neither history nor waiting to be handed
    // out (moving the table's positions with it), or grows the buffer.
    void MakeRoom() {
        if (Count + kSlack <= Out.size())
            return;
        const size_t drop = std::min(Begin, History);
        if (drop >= Out.size() / 4) {
            std::memmove(Out.data(), Out.data() + drop, Count - drop);
            Count -= drop;
            Begin -= drop;
            History -= drop;
            PrevPos -= drop;
            for (int32_t code = kFirstFree; code < NextFree; ++code)
                Table[size_t(code)].Pos -= uint32_t(drop);
        }
        if (Count + kSlack > Out.size())
            Out.resize(Out.size() * 2);
    }

    // Copies Length bytes from From to the end of the output: short strings as one 16-byte
    // piece (the buffer's slack takes the excess, overwritten by what follows).
    void Append(size_t From, uint32_t Length) {
        uint8_t* out = Out.data();
        if (Length <= 16) {
            uint8_t piece[16];
            std::memcpy(piece, out + From, 16);
            std::memcpy(out + Count, piece, 16);
        } else {
            std::memcpy(out + Count, out + From, Length);
        }
        Count += Length;
    }

    // Adds the previous string plus the first byte of the one just written after it; false
    // when the table is full. The new string lies where the previous one was written.
    bool Add() {
        if (NextFree >= kMaxCodes)
            return false;
        Table[size_t(NextFree)] = TEntry{uint32_t(PrevPos), PrevLength + 1};
        ++NextFree;
        if (NextFree == (1 << Width) - 1 && Width < kMaxWidth)
            ++Width;
        return true;
    }

    // Decodes until a row is held or the data ends; false on bad data.
    bool Fill() {
        const size_t row = size_t(RowLength);
        int32_t code;
        while (Count - Begin < row && !Ended) {
            if (!ReadCode(code)) {
                Ended = true;
                break;
            }
            if (code == kClearCode) {
                NextFree = kFirstFree;
                Width = 9;
                Prev = -1;
                History = Count;
                continue;
            }
            if (code == kEndCode) {
                Ended = true;
                break;
            }
            MakeRoom();
            const size_t at = Count;
            uint32_t length = 1;
            if (code < kClearCode) {
                Out[Count++] = uint8_t(code);
            } else if (Prev >= 0 && code < NextFree) {
                const TEntry entry = Table[size_t(code)];
                length = entry.Length;
                Append(entry.Pos, length);
            } else if (Prev >= 0 && code == NextFree) {
                // The previous string and its own first byte, the new entry itself.
                length = PrevLength + 1;
                Append(PrevPos, PrevLength);
                Out[Count++] = Out[PrevPos];
            } else {
                // A first code that is not a single byte, or a code beyond the table.
                return false;
            }
            if (Prev >= 0 && !Add())
                return false;
            Prev = code;
            PrevPos = at;
            PrevLength = length;
        }
        if (Count - Begin < row) {
            // The data has ended: no code reads the history any more, so that the rows of
            // zeros that follow take the room of the rows handed out, not a buffer that grows
            // to the whole strip.
            History = Count;
            MakeRoom();
            if (Out.size() < Begin + row)
                Out.resize(Begin + row);
            std::memset(Out.data() + Count, 0, Begin + row - Count);
            Count = Begin + row;
        }
        return true;
    }
};

uint8_t* TIFFLZWDecompress(const uint8_t* Source, int64_t SourceSize, int32_t RowLength,
                           TIETIFFLZWDecoderState*& State, int32_t FillOrder) {
    if (!Source) {
        delete State;
        State = nullptr;
        return nullptr;
    }
    if (!State) {
        if (RowLength < 0 || SourceSize < 0)
            return nullptr;
        State = new (std::nothrow) TIETIFFLZWDecoderState(Source, SourceSize, RowLength, FillOrder);
        if (!State)
            return nullptr;
    }
    TIETIFFLZWDecoderState& state = *State;
    if (state.Failed)
        return nullptr;
    if (state.Handed)
        state.Begin += size_t(state.RowLength);
    state.Handed = true;
    if (!state.Fill()) {
        state.Failed = true;
        return nullptr;
    }
    return state.Out.data() + state.Begin;
}

struct TIETIFFLZWEncoderState {
    TIELZWHashTable Table;
    int32_t Prefix = -1;
    int32_t Width = 9;
    int32_t MaxCode = (1 << 9) - 1;
    int32_t NextFree = kFirstFree;
    bool ClearFlag = false;
    uint32_t Bits = 0;
    int32_t BitCount = 0;
    std::array<uint8_t, 254> Buffer;
    size_t Used = 0;

    void Put(platform::TStream& Stream, uint8_t Byte) {
        Buffer[Used++] = Byte;
        if (Used == Buffer.size())
            WriteOut(Stream);
    }

    void WriteOut(platform::TStream& Stream) {
        Stream.WriteBuffer(Buffer.data(), int64_t(Used));
        Used = 0;
    }

    // Puts Code below the bits held and moves out whole bytes from the top; then widens the
    // codes one code before the table needs it, or narrows them after a clear.
    void Emit(platform::TStream& Stream, int32_t Code) {
        Bits = (Bits << Width) | uint32_t(Code);
        BitCount += Width;
        while (BitCount >= 8) {
            BitCount -= 8;
            Put(Stream, uint8_t(Bits >> BitCount));
        }
        if (ClearFlag) {
            Width = 9;
            MaxCode = (1 << 9) - 1;
            ClearFlag = false;
        } else if (NextFree >= MaxCode) {
            ++Width;
            MaxCode = (1 << Width) - 1;
        }
    }

    void Code(platform::TStream& Stream, const uint8_t* Source, int64_t Size) {
        // The prefix in a local: the loop's common path then touches only the table.
        int64_t i = 0;
        int32_t prefix = Prefix;
        if (prefix < 0 && Size > 0)
            prefix = Source[i++];
        for (; i < Size; ++i) {
            const uint32_t byte = Source[i];
            int32_t slot;
            const int32_t found = Table.Find(byte, prefix, slot);
            if (found >= 0) {
                prefix = found;
                continue;
            }
            Emit(Stream, prefix);
            if (NextFree < kMaxCodes - 2) {
                Table.Store(slot, byte, prefix, NextFree++);
            } else {
                Table.Clear();
                NextFree = kFirstFree;
                ClearFlag = true;
                Emit(Stream, kClearCode);
            }
            prefix = int32_t(byte);
        }
        Prefix = prefix;
    }

    void Finish(platform::TStream& Stream) {
        if (Prefix >= 0)
            Emit(Stream, Prefix);
        Emit(Stream, kEndCode);
        if (BitCount > 0)
            Put(Stream, uint8_t(Bits << (8 - BitCount)));
        WriteOut(Stream);
    }
};

void TIFFLZWCompress(const uint8_t* Source, int64_t Size, platform::TStream& Stream,
                     TIETIFFLZWEncoderState*& State) {
    if (!Source) {
        if (!State)
            return;
        const std::unique_ptr<TIETIFFLZWEncoderState> state(State);
        State = nullptr;
        state->Finish(Stream);
        return;
    }
    if (!State) {
        State = new TIETIFFLZWEncoderState;
        State->Emit(Stream, kClearCode);
    }
    State->Code(Stream, Source, Size);
}

} // namespace imaging
