/*
 * Turns bytes and numbers into text, and text into numbers. The ASCII85 and RunLength encoders
 * fill a buffer that the caller sizes with the matching bound function, while the Base64 stream
 * writer sizes its own for each chunk. For most number formats a double becomes a TDecimal of
 * digits and exponent, which General and Scientific lay out; Fixed formats directly and turns to
 * Scientific when the value is too large. Parsing accepts a text only when all of it is consumed,
 * and otherwise answers the caller's default.
 */
#include "imaging/core/hyieutils_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/rtl/StrUtils.h"

namespace imaging {

// ---- ASCII85 ----

int32_t IEASCII85EncodeGroup(const uint8_t*& Src, int32_t Count, char*& Dst) {
    // The bytes form one big-endian 32-bit number, zeros standing in for missing ones: a single
    // byte 1 becomes 0x01000000 = 16777216.
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i)
        value = value << 8 | (i < Count ? Src[i] : 0);
    Src += Count;
    // Only a full group may shrink to "z". A short group of zeros is written as Count + 1 "!"
    // characters, because the number of characters tells a decoder how many bytes the group holds.
    if (Count == 4 && value == 0) {
        *Dst++ = 'z';
        return 1;
    }
    char digits[5];
    // Division yields the last base-85 digit first, so the array is filled from its end. For
    // 16777216 the first two digits are 0 and 27, "!" and "<".
    for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<char>('!' + value % 85);
        value /= 85;
    }
    // A short group keeps its first Count + 1 digits, so the single byte 1 gives "!<".
    std::memcpy(Dst, digits, Count + 1);
    Dst += Count + 1;
    return Count + 1;
}

int32_t IEASCII85Encode(const uint8_t*& Src, int32_t Count, char*& Dst, int32_t& Written) {
    constexpr int32_t kLineLimit = 74;
    const char* const start = Dst;
    int32_t line = 0;
    while (Count > 0) {
        const int32_t group = std::min(Count, 4);
        const int32_t chars = IEASCII85EncodeGroup(Src, group, Dst);
        Count -= group;
        Written += chars;
        line += chars;
        // Groups are not split, so a line ends at 75 to 79 characters: fifteen groups of five give
        // 75, while "z" groups can shift a line to 74 before the last five.
        if (line > kLineLimit) {
            *Dst++ = '\r';
            *Dst++ = '\n';
            line = 0;
        }
    }
    for (char c : {'~', '>', '\r', '\n'})
        *Dst++ = c;
    return static_cast<int32_t>(Dst - start);
}

int64_t IEASCII85EncodeBound(int64_t Count) {
    // A short last group is counted as five characters. For 60 bytes the bound is 75 + 2 + 4 = 81,
    // exactly what they take when no group becomes "z".
    const int64_t groupChars = (Count + 3) / 4 * 5;
    // A line break follows at least 75 characters; then the end marker and its line end.
    return groupChars + 2 * (groupChars / 75) + 4;
}

// ---- RunLength ----

int32_t IERunLengthEncode(const uint8_t* Src, int32_t Length, uint8_t* Dst) {
    constexpr int32_t kMaxRun = 128;
    uint8_t* const start = Dst;
    int32_t j = 0;
    while (j < Length) {
        int32_t run = 1;
        // The cap of 128 keeps the count byte 257 - run within 129..255, clear of the end-of-data
        // byte 128.
        while (run < kMaxRun && j + run < Length && Src[j + run] == Src[j])
            ++run;
        if (run >= 2) {
            *Dst++ = static_cast<uint8_t>(257 - run);
            *Dst++ = Src[j];
            j += run;
            continue;
        }
        // A literal ends before the first byte that equals its predecessor, so it keeps the
        // first byte of the repeat that follows.
        int32_t literal = 1;
        // For A B B C the scan stops at the second B. The output is 1 A B, 1 B C and 128: seven
        // bytes for four.
        while (literal < kMaxRun && j + literal < Length &&
               Src[j + literal] != Src[j + literal - 1])
            ++literal;
        *Dst++ = static_cast<uint8_t>(literal - 1);
        std::memcpy(Dst, Src + j, literal);
        Dst += literal;
        j += literal;
    }
    *Dst++ = 128;
    return static_cast<int32_t>(Dst - start);
}

int64_t IERunLengthEncodeBound(int64_t Length) {
    // A literal starts where the next byte differs, so only the last one can hold a single byte,
    // and there are at most ceil(n / 2) count bytes. A run takes two bytes for two or more, so it
    // adds nothing.
    return Length + (Length + 1) / 2 + 1;
}

// ---- Base64 ----

void IEStreamWriteLineCRLF(platform::TStream& Stream, std::string_view Text) {
    Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    Stream.WriteBuffer("\r\n", 2);
}

namespace {
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void IEBase64EncodeTriplet(const uint8_t* Src, char* Dst, int32_t Count) {
    // Src is read only up to Count, so the tail of a buffer may be passed as it is.
    const uint32_t value =
        uint32_t(Src[0]) << 16 | uint32_t(Count > 1 ? Src[1] : 0) << 8 | (Count > 2 ? Src[2] : 0);
    Dst[0] = kBase64Alphabet[value >> 18];
    Dst[1] = kBase64Alphabet[value >> 12 & 63];
    Dst[2] = Count < 2 ? '=' : kBase64Alphabet[value >> 6 & 63];
    Dst[3] = Count < 3 ? '=' : kBase64Alphabet[value & 63];
}

void IEBase64EncodeStream(platform::TStream& Stream, platform::TStream& Target,
                          int32_t LineLength) {
    // LineLength 76 gives 19 groups. Widening to 64 bits first keeps the + 3 from overflowing.
    const int64_t groupsPerLine = std::max<int64_t>(1, (int64_t(LineLength) + 3) / 4);
    // A whole number of groups per read.
    constexpr int64_t chunk = 3 * 16384;
    std::vector<uint8_t> input(chunk);
    std::vector<char> output;
    // Kept across chunks, so line breaks fall where they would if the stream were encoded in one
    // piece.
    int64_t groupsOnLine = 0;
    for (;;) {
        // Fill the whole chunk unless the stream ends, so groups stay aligned across reads.
        int64_t got = 0;
        while (got < chunk) {
            const int64_t n = Stream.Read(input.data() + got, chunk - got);
            if (n <= 0)
                break;
            got += n;
        }
        if (got == 0)
            break;
        // Room for every group and a line end after each full line.
        const int64_t groups = (got + 2) / 3;
        // The one extra line end covers a line begun in an earlier chunk and completed in this
        // one.
        output.resize(size_t(groups * 4 + (groups / groupsPerLine + 1) * 2));
        char* out = output.data();
        const auto lineEnd = [&] {
            if (++groupsOnLine == groupsPerLine) {
                *out++ = '\r';
                *out++ = '\n';
                groupsOnLine = 0;
            }
        };
        int64_t i = 0;
        for (; i + 3 <= got; i += 3) { // whole groups: no padding to test for
            IEBase64EncodeTriplet(input.data() + i, out, 3);
            out += 4;
            lineEnd();
        }
        if (i < got) {
            IEBase64EncodeTriplet(input.data() + i, out, int32_t(got - i));
            out += 4;
            lineEnd();
        }
        Target.WriteBuffer(output.data(), static_cast<int64_t>(out - output.data()));
        // A short chunk means that the stream has ended; only such a chunk can need padding.
        if (got < chunk)
            break;
    }
    // Ends a partly filled last line. A full one already has its line end, and an empty stream
    // writes nothing.
    if (groupsOnLine > 0)
        Target.WriteBuffer("\r\n", 2);
}

// ---- Numbers ----

namespace {

// A finite, non-zero value as its significant digits (no trailing zeros) and the decimal
// exponent of the first digit: Value = d.ddd x 10^exponent.
struct TDecimal {
    bool negative;
    std::string digits;
    int exponent;
};

// Lets to_chars round to precision significant digits, then picks the text apart: 1250 at
// precision 15 gives the digits "125" and exponent 3. The value must not be zero, because dropping
// its zeros would leave no digit for Scientific to print.
TDecimal ToDecimal(double value, int precision) {
    char text[64];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision - 1)
            .ptr;
    const std::string_view s(text, end - text);
    TDecimal d{s.front() == '-', {}, 0};
    const size_t e = s.find('e');
    for (char c : s.substr(0, e))
        if (c >= '0' && c <= '9')
            d.digits += c;
    // from_chars refuses a leading "+", so that is skipped; a "-" is read as part of the number.
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), d.exponent);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
    return d;
}

std::string NonFinite(double value) {
    return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
}

// "d.dddE-x": the mantissa from the digits (padded with zeros to minDigits), the exponent with
// a sign always or only when negative, and at least expDigits digits.
std::string Scientific(const TDecimal& d, size_t minDigits, bool plusSign, int expDigits) {
    std::string digits = d.digits;
    // Restores zeros that ToDecimal dropped: 1.5 with minDigits 3 becomes "1.50".
    if (digits.size() < minDigits)
        digits.append(minDigits - digits.size(), '0');
    std::string text = d.negative ? "-" : "";
    text += digits[0];
    if (digits.size() > 1)
        text += "." + digits.substr(1);
    text += 'E';
    if (d.exponent < 0)
        text += '-';
    else if (plusSign)
        text += '+';
    const std::string exponent = std::to_string(std::abs(d.exponent));
    if (int(exponent.size()) < expDigits)
        text.append(expDigits - exponent.size(), '0');
    return text + exponent;
}

std::string General(double value, int precision, int expDigits) {
    if (!std::isfinite(value))
        return NonFinite(value);
    if (value == 0)
        return "0";
    const TDecimal d = ToDecimal(value, precision);
    // The exponent is the one after rounding: 999.9 at precision 3 rounds to 1.00e+03, so it
    // prints as "1E3".
    if (d.exponent < -4 || d.exponent >= precision)
        return Scientific(d, 0, false, expDigits);
    std::string text = d.negative ? "-" : "";
    if (d.exponent < 0) {
        // 0.00012 has the digits "12" and exponent -4, so three zeros follow the point.
        text += "0." + std::string(-d.exponent - 1, '0') + d.digits;
    } else {
        // 1200 has the digits "12" and exponent 3, so two zeros fill up the four whole digits;
        // 12.5 splits "125" after two.
        const size_t whole = d.exponent + 1;
        std::string digits = d.digits;
        if (digits.size() < whole)
            digits.append(whole - digits.size(), '0');
        text += digits.substr(0, whole);
        if (digits.size() > whole)
            text += "." + digits.substr(whole);
    }
    return text;
}

std::string Fixed(double value, int precision, int decimals, bool thousands) {
    if (!std::isfinite(value))
        return NonFinite(value);
    // With precision 3, 1234 becomes "1.23E+3". As precision is at most 18, whatever passes this
    // test fits in the text buffer.
    if (value != 0 && std::fabs(value) >= std::pow(10.0, precision))
        return Scientific(ToDecimal(value, precision), precision, true, 0);
    char text[400];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                   std::clamp(decimals, 0, 18))
                         .ptr;
    std::string s(text, end);
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1); // a value that rounds to zero has no sign
    if (thousands) {
        const size_t first = s.front() == '-' ? 1 : 0;
        const size_t point = std::min(s.find('.'), s.size());
        // Going from right to left leaves the positions still to come unmoved: "-1234567.80" gets
        // a comma at 5, then at 2, and stops before one could follow the sign.
        for (size_t i = point; i > first + 3; i -= 3)
            s.insert(i - 3, ",");
    }
    return s;
}

bool ParseFloat(std::string_view text, double& value) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    const bool plus = text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    // Only digits may begin a number here: from_chars would also take "inf" and "nan".
    const size_t digit = text.find_first_not_of(plus ? "" : "-");
    // A "-" is skipped only when no "+" came before it, so "+-5" fails here.
    if (digit >= text.size() ||
        !(std::isdigit(static_cast<unsigned char>(text[digit])) || text[digit] == '.'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string IEFloatToStrDot(double Value) {
    return General(Value, 15, 0);
}

void IEFloatToStrPoint(double Value, std::string& Text) {
    Text = IEFloatToStrDot(Value);
}

std::string IEFloatToStrF(double Value, TFloatFormat Format, int32_t Precision, int32_t Digits) {
    const int precision = std::clamp(Precision, 1, 18);
    switch (Format) {
    case ffGeneral:
        return General(Value, precision, std::clamp(Digits, 0, 4));
    case ffExponent:
        if (!std::isfinite(Value))
            return NonFinite(Value);
        // Zero cannot go through ToDecimal, so it gets its one digit here: Precision 3 and Digits
        // 2 print "0.00E+00".
        return Scientific(Value == 0 ? TDecimal{false, "0", 0} : ToDecimal(Value, precision),
                          precision, true, std::clamp(Digits, 0, 4));
    case ffFixed:
    case ffNumber:
        return Fixed(Value, precision, Digits, Format == ffNumber);
    }
    return {};
}

double IEStrToFloatDef(std::string_view Text, double Default) {
    double value;
    if (ParseFloat(Text, value))
        return value;
    const size_t comma = Text.find(',');
    if (comma == std::string_view::npos)
        return Default;
    // Only the first comma changes: "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5", which
    // does not parse whole and gives Default.
    std::string swapped(Text);
    swapped[comma] = '.';
    return ParseFloat(swapped, value) ? value : Default;
}

// ---- URLs and file names ----

int32_t IEGetURLScheme(std::string_view Text) {
    static constexpr std::string_view kSchemes[] = {"http://", "https://", "ftp://"};
    const std::string lower = platform::LowerCase(Text.substr(0, 8));
    for (size_t i = 0; i < std::size(kSchemes); ++i)
        if (lower.starts_with(kSchemes[i]))
            return static_cast<int32_t>(i + 1);
    return 0;
}

std::string IEExtractFileExtLower(std::string_view FileName, bool WithDot) {
    std::string ext = platform::LowerCase(platform::ExtractFileExt(FileName));
    if (!WithDot && !ext.empty())
        ext.erase(0, 1);
    return ext;
}

// ---- String routines ----

std::string IETrimStr(std::string_view Text) {
    // The unsigned comparison keeps bytes of 128 and above, such as those of UTF-8 letters, from
    // counting as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const auto first = std::find_if_not(Text.begin(), Text.end(), blank);
    const auto last = std::find_if_not(Text.rbegin(), Text.rend(), blank).base();
    // In an all-blank text first is the end and last the beginning, so the order must be tested.
    return first < last ? std::string(first, last) : std::string();
}

std::string IEUpperCaseStr(std::string_view Text) {
    return platform::UpperCase(Text);
}

std::string IELowerCaseStr(std::string_view Text) {
    return platform::LowerCase(Text);
}

std::string IEIntToStr(int64_t Value) {
    return std::to_string(Value);
}

int32_t IEStrToIntDef(std::string_view Text, int32_t Default) {
    const size_t first = Text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return Default;
    Text.remove_prefix(first);
    // The sign stands before the base prefix: "-$10" is -16.
    const bool negative = Text.front() == '-';
    if (negative || Text.front() == '+')
        Text.remove_prefix(1);
    int base = 10;
    if (Text.starts_with('$')) {
        Text.remove_prefix(1);
        base = 16;
    } else if (Text.starts_with("0x") || Text.starts_with("0X")) {
        Text.remove_prefix(2);
        base = 16;
    }
    if (Text.empty() || Text.front() == '-' || Text.front() == '+')
        return Default;
    uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(Text.data(), Text.data() + Text.size(), magnitude, base);
    if (error != std::errc() || end != Text.data() + Text.size())
        return Default;
    // Hexadecimal text may name any 32-bit pattern; decimal text must fit the signed range.
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    if (magnitude > limit)
        return Default;
    // Unsigned arithmetic lets "-2147483648" be negated without overflow, and the same bits turn
    // "$FFFFFFFF" into -1.
    const uint32_t bits = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<int32_t>(bits);
}

std::string IECopyStr(std::string_view Text, int32_t Index, int32_t Count) {
    // Index 3 starts at offset 2; substr cuts a Count that runs past the end.
    const int64_t start = std::max<int64_t>(Index, 1) - 1;
    if (Count <= 0 || start >= int64_t(Text.size()))
        return {};
    return std::string(Text.substr(start, Count));
}

std::string IEIntToHex(int32_t Value, int32_t Digits) {
    // Eight digits hold any 32-bit value, and no terminator is needed.
    char text[8];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<uint32_t>(Value), 16).ptr;
    std::string hex = platform::UpperCase(std::string_view(text, end - text));
    if (int32_t(hex.size()) < Digits)
        hex.insert(0, Digits - hex.size(), '0');
    return hex;
}

int32_t IEPosStr(std::string_view Sub, std::string_view Text) {
    // find would report an empty Sub at the start, which would answer 1.
    if (Sub.empty())
        return 0;
    const size_t at = Text.find(Sub);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

std::unique_ptr<char[]> IEStrNew(const char* P) {
    if (!P)
        return nullptr;
    const size_t length = std::strlen(P) + 1;
    auto copy = std::make_unique_for_overwrite<char[]>(length);
    std::memcpy(copy.get(), P, length);
    return copy;
}

} // namespace imaging
