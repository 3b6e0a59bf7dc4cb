/*
 * Decompresses TIFF LZW data row by row and compresses bytes handed over in pieces. Both
 * directions keep their progress in a state object that the first call creates and the caller
 * holds through State; a call with a null Source ends the work and frees it. Decoding loops over
 * ReadCode, Output and Add inside Fill until a row is held, and surplus bytes wait in Out.
 * Encoding extends the current string through the hash table and sends its code out through Emit.
 * Both sides must switch code width at the same code, or everything after it is misread.
 */
#include "imaging/io/tiflzw.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/io/lzwhash.h"

namespace imaging {

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kMaxCodes = 4096;
constexpr int32_t kMaxWidth = 12;

// Mirrors the bits of each byte value, so 0x01 becomes 0x80 and 0x0D becomes 0xB0. With fill order
// 2 the source passes through this table, and the rest of the decoder sees the high bit first.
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

// Source is borrowed, not copied: the compressed block must stay in place until the state is
// freed.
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
    int32_t Prev = -1;
    bool Ended = false;
    bool Failed = false;
    int32_t RowLength;
    bool Handed = false;
    // Decoded bytes; a row and the longest string always fit.
    std::vector<uint8_t> Out;
    // Bytes held in Out. Strings do not stop at row ends, so this can exceed RowLength after a row
    // is complete.
    size_t Count = 0;
    // The string table: each entry is its prefix entry plus one byte, with the string's first
    // byte and length; one entry fits in 8 bytes, so a walk touches one cache line per step.
    struct TEntry {
        uint16_t Prefix;
        uint8_t Suffix;
        uint8_t First;
        uint16_t Length;
    };
    std::array<TEntry, kMaxCodes> Table{};

    TIETIFFLZWDecoderState(const uint8_t* source, int64_t size, int32_t rowLength,
                           int32_t fillOrder)
        : Source(source), SourceSize(size), Reversed(fillOrder == 2), RowLength(rowLength),
          Out(size_t(rowLength) + kMaxCodes) {
        for (int32_t code = 0; code < kClearCode; ++code)
            Table[size_t(code)] = TEntry{0, uint8_t(code), uint8_t(code), 1};
    }

    // Reads the next code; false when the source holds too few bits for one.
    bool ReadCode(int32_t& Code) {
        if (BitCount < Width) {
            // Four bytes at once is the fast path; the byte loop below tops up the accumulator and
            // handles the last bytes of the source.
            if (BitCount <= 32 && BytePos + 4 <= SourceSize) {
                const uint8_t* p = Source + BytePos;
                uint32_t word;
                if (Reversed)
                    word = uint32_t(kBitReversal[p[0]]) << 24 | uint32_t(kBitReversal[p[1]]) << 16 |
                           uint32_t(kBitReversal[p[2]]) << 8 | kBitReversal[p[3]];
                else
                    word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
                // New bits go directly below those held: with 5 bits left the word is shifted by
                // 27 and fills bits 58 down to 27.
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

    void Output(int32_t Code) {
        const TEntry* entry = &Table[size_t(Code)];
        int32_t n = entry->Length;
        // The prefix chain yields the string last byte first, so it is written backwards from its
        // final position.
        uint8_t* p = Out.data() + Count + size_t(n) - 1;
        Count += size_t(n);
        for (; n > 1; --n) {
            *p-- = entry->Suffix;
            entry = &Table[entry->Prefix];
        }
        *p = entry->Suffix;
    }

    // Adds Prev's string plus Byte; false when the table is full.
    bool Add(uint8_t Byte) {
        // A full table holds codes up to 4095; the next code must then be a clear, otherwise Fill
        // reports bad data.
        if (NextFree >= kMaxCodes)
            return false;
        const TEntry& prev = Table[size_t(Prev)];
        Table[size_t(NextFree)] =
            TEntry{uint16_t(Prev), Byte, prev.First, uint16_t(prev.Length + 1)};
        ++NextFree;
        // The width grows one code early: once entry 510 is stored, NextFree is 511 and the next
        // code is read with 10 bits. At 12 bits it stays put.
        if (NextFree == (1 << Width) - 1 && Width < kMaxWidth)
            ++Width;
        return true;
    }

    // Decodes until a row is held or the data ends; false on bad data.
    bool Fill() {
        const size_t row = size_t(RowLength);
        int32_t code;
        while (Count < row && !Ended) {
            if (!ReadCode(code)) {
                // Running out of bits counts as the end of the data, not as an error, even without
                // an end code.
                Ended = true;
                break;
            }
            if (code == kClearCode) {
                NextFree = kFirstFree;
                Width = 9;
                Prev = -1;
                continue;
            }
            if (code == kEndCode) {
                Ended = true;
                break;
            }
            if (Prev < 0) {
                // The first code after a clear (or of the data) is a single byte.
                if (code >= kClearCode)
                    return false;
                Output(code);
            } else if (code < NextFree) {
                Output(code);
                if (!Add(Table[size_t(code)].First))
                    return false;
            } else {
                // The code may name the very entry this step creates. For "AAA" the codes are 65
                // and 258: 258 is not in the table yet, so it is built as "A" plus its own first
                // byte, then output. A code beyond that new entry is bad data.
                if (!Add(Table[size_t(Prev)].First) || code >= NextFree)
                    return false;
                Output(code);
            }
            Prev = code;
        }
        if (Count < row) {
            // Data that ends early gives a zero-filled remainder, and later calls give whole rows
            // of zeros rather than null.
            std::memset(Out.data() + Count, 0, row - Count);
            Count = row;
        }
        return true;
    }
};

// The returned row lies inside the state and holds only until the next call. After the first call
// only Source being null or not matters; the other arguments are ignored. A failure is permanent,
// and the state still has to be freed with a null Source.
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
    if (state.Handed) {
        const size_t row = size_t(state.RowLength);
        // Drops the row handed out last time and moves the surplus to the front. Fill leaves at
        // least a full row behind, so the subtraction cannot wrap.
        std::memmove(state.Out.data(), state.Out.data() + row, state.Count - row);
        state.Count -= row;
    }
    state.Handed = true;
    if (!state.Fill()) {
        state.Failed = true;
        return nullptr;
    }
    return state.Out.data();
}

struct TIETIFFLZWEncoderState {
    TIELZWHashTable Table;
    // Code of the string matched so far but not yet written, -1 before the first byte. It survives
    // between calls, so strings run across the pieces.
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
        // At most 7 bits are left over from before, so 19 are in use at the widest code; stale
        // bits above them are cut off by the cast to a byte.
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
            // NextFree still excludes the string about to be stored, which matches the decoder's
            // count after reading this code.
            ++Width;
            MaxCode = (1 << Width) - 1;
        }
    }

    void Code(platform::TStream& Stream, const uint8_t* Source, int64_t Size) {
        int64_t i = 0;
        if (Prefix < 0 && Size > 0)
            Prefix = Source[i++];
        for (; i < Size; ++i) {
            const uint32_t byte = Source[i];
            int32_t slot;
            const int32_t found = Table.Find(byte, Prefix, slot);
            if (found >= 0) {
                Prefix = found;
                continue;
            }
            Emit(Stream, Prefix);
            // The last code stored is 4093, so NextFree stops at 4094, below the 12-bit MaxCode of
            // 4095, and Emit cannot widen to 13 bits.
            if (NextFree < kMaxCodes - 2) {
                Table.Store(slot, byte, Prefix, NextFree++);
            } else {
                Table.Clear();
                NextFree = kFirstFree;
                // Set before the clear code is emitted: that code still goes out in the old width,
                // and the following one has 9 bits.
                ClearFlag = true;
                Emit(Stream, kClearCode);
            }
            Prefix = int32_t(byte);
        }
    }

    void Finish(platform::TStream& Stream) {
        if (Prefix >= 0)
            Emit(Stream, Prefix);
        Emit(Stream, kEndCode);
        // Pads the last byte with zero bits on the right.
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
        // Ownership is taken first, so the state is freed and the caller's pointer is null even
        // when writing to the stream throws.
        const std::unique_ptr<TIETIFFLZWEncoderState> state(State);
        State = nullptr;
        state->Finish(Stream);
        return;
    }
    if (!State) {
        State = new TIETIFFLZWEncoderState;
        // The data opens with a clear code, 256 in 9 bits: byte 0x80, with one zero bit kept for
        // the next code.
        State->Emit(Stream, kClearCode);
    }
    State->Code(Stream, Source, Size);
}

} // namespace imaging
