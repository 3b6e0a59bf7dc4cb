/*
 * Checks the ASCII85, run-length and Base64 encoders and the routines that turn numbers and
 * strings into each other. Small inputs are compared with tables of exact results; large ones are
 * encoded, decoded by an outside program (Ghostscript or base64) and compared with the original
 * bytes. Random data comes from fixed seeds, so a failure can be repeated. The number tests run
 * again under a German locale where it is installed, because the text format must not follow the
 * locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/hyieutils_text.h"
#include "imaging/support/PeerProcess.h"
#include "platform/rtl/Stream.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes a whole buffer with a fresh count and checks the contract of the call: the source
// pointer ends behind the input, the target pointer moves by the returned length, and that length
// stays within the bound used for the allocation.
std::string ASCII85(const Bytes& data, int32_t* written = nullptr) {
    std::string out(IEASCII85EncodeBound(data.size()), '\0');
    const uint8_t* src = data.data();
    char* dst = out.data();
    int32_t total = 0;
    const int32_t n = IEASCII85Encode(src, int32_t(data.size()), dst, total);
    EXPECT_EQ(src, data.data() + data.size());
    EXPECT_EQ(dst, out.data() + n);
    EXPECT_LE(size_t(n), out.size());
    if (written)
        *written = total;
    // Cuts off the unused part of the buffer, which would otherwise show up as zero characters in
    // comparisons.
    out.resize(n);
    return out;
}

Bytes RunLength(const Bytes& data) {
    Bytes out(IERunLengthEncodeBound(data.size()));
    // The encoder runs first, as the argument, into a buffer of the full bound; the vector then
    // shrinks to the length it returned.
    out.resize(IERunLengthEncode(data.data(), int32_t(data.size()), out.data()));
    return out;
}

Bytes FromText(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Ghostscript's own filters decode what we encoded.
Bytes GhostscriptDecode(const std::string& encoded, const char* filters) {
    // The small PostScript program reads through the filters in pieces of 4096 bytes and writes
    // each piece before it looks at the end flag, so a short last piece is not lost. The -q option
    // keeps the start-up text out of the decoded output.
    const QByteArray out =
        test::RunPeer("gs",
                      {"-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-c",
                       QString("/in (%stdin) (r) file %1 def /out (%stdout) (w) file def "
                               "/buf 4096 string def { in buf readstring exch out exch writestring "
                               "not {exit} if } loop out flushfile")
                           .arg(filters)},
                      QByteArray::fromStdString(encoded));
    return Bytes(out.begin(), out.end());
}

} // namespace

TEST(TextEncoders, ASCII85Groups) {
    struct Case {
        Bytes in;
        std::string out;
    };
    // Four zero bytes shrink to "z", but a short group of n zeros is written out as n + 1
    // characters. For 0, 0, 0, 1 the value is 1, its base-85 digits are 0, 0, 0, 0, 1, and adding
    // 33 gives four exclamation marks and a double quote.
    for (const Case& c : {Case{{0, 0, 0, 0}, "z"}, Case{{0}, "!!"}, Case{{0, 0, 0}, "!!!!"},
                          Case{FromText("Hell"), "87cUR"}, Case{{0xFF, 0xFF, 0xFF, 0xFF}, "s8W-!"},
                          Case{{0, 0, 0, 1}, "!!!!\""}}) {
        const uint8_t* src = c.in.data();
        // Five characters are the most a group yields. No terminator is written, so the text is
        // taken from buffer up to dst.
        char buffer[5];
        char* dst = buffer;
        EXPECT_EQ(IEASCII85EncodeGroup(src, int32_t(c.in.size()), dst), int32_t(c.out.size()));
        EXPECT_EQ(std::string(buffer, dst), c.out);
        EXPECT_EQ(src, c.in.data() + c.in.size());
    }
}

TEST(TextEncoders, ASCII85LinesAndWrittenCount) {
    // 60 bytes: 75 characters take the line past 74, so a line end follows them.
    int32_t written = 0;
    const std::string sixty = ASCII85(Bytes(60, 0x41), &written);
    EXPECT_EQ(sixty.size(), 75u + 2 + 4);
    EXPECT_EQ(sixty.substr(75), "\r\n~>\r\n");
    // The count covers the 15 groups of 5 characters; the line end and the closing "~>" are left
    // out of it.
    EXPECT_EQ(written, 75);

    // "z" groups count one character each; a short last group Count + 1.
    const std::string zeros = ASCII85(Bytes(9, 0), &written);
    // Nine bytes split into 4 + 4 + 1, giving "z", "z" and "!!", four characters in all.
    EXPECT_EQ(zeros, "zz!!~>\r\n");
    EXPECT_EQ(written, 4);
    // Written accumulates over calls.
    const uint8_t one = 7;
    const uint8_t* src = &one;
    char buffer[16];
    char* dst = buffer;
    // The two sixes mean different things: the call returns 2 characters plus the 4 of the closing
    // "~>" line, while written goes from 4 to 4 + 2.
    EXPECT_EQ(IEASCII85Encode(src, 1, dst, written), 6);
    EXPECT_EQ(written, 6);
}

TEST(TextEncoders, RunLengthCases) {
    const uint8_t A = 'A', B = 'B';
    struct Case {
        Bytes in, out;
    };
    Bytes equal130(130, 9);
    for (const Case& c : {
             // A length byte below 128 announces that many plus one literal bytes, one above 128 a
             // run of 257 minus it, and 128 ends the data. In the first case the literal takes the
             // first B, and the second B is left as a literal of its own. In the third case 129
             // stands for 128 copies and 255 for the other 2.
             Case{{A, B, B}, {1, A, B, 0, B, 128}},
             Case{{A, B, B, B, B}, {1, A, B, 254, B, 128}},
             Case{equal130, {129, 9, 255, 9, 128}},
             Case{{A}, {0, A, 128}},
             Case{{}, {128}},
             Case{{A, A}, {255, A, 128}},
         }) {
        EXPECT_EQ(RunLength(c.in), c.out) << c.in.size();
    }
    // 129 different bytes: a literal of 128, then one of 1.
    Bytes ramp(129);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i);
    const Bytes encoded = RunLength(ramp);
    ASSERT_EQ(encoded.size(), 1 + 128 + 1 + 1 + 1u);
    EXPECT_EQ(encoded[0], 127);
    EXPECT_EQ(encoded[129], 0);
    // This 128 is the data byte ramp[128]; the end mark follows it at index 131.
    EXPECT_EQ(encoded[130], 128);
}

TEST(TextEncoders, RunLengthBoundIsReachedByAlternatingPairs) {
    // A, B, B, C, C, ... costs three bytes for every two: the bound n + ceil(n / 2) + 1.
    for (int n : {1, 2, 3, 4, 5, 101, 1000}) {
        Bytes pairs(n);
        for (int i = 0; i < n; ++i)
            pairs[i] = uint8_t((i + 1) / 2);
        // For n = 3 the input 0, 1, 1 becomes 1, 0, 1, 0, 1, 128, six bytes, and the bound is 3 +
        // 2 + 1 = 6. A smaller bound would let the encoder write past a buffer sized by it.
        EXPECT_EQ(int64_t(RunLength(pairs).size()), IERunLengthEncodeBound(n)) << n;
    }
}

TEST(TextEncoders, GhostscriptDecodesASCII85OverRunLength) {
    std::mt19937 random(21);
    Bytes mixed;
    for (int block = 0; block < 200; ++block) {
        // Lengths reach 300, beyond the 128 bytes one run or literal can hold, so blocks have to
        // be split. The non-repeating blocks draw from four values and so contain short runs by
        // chance.
        const int length = 1 + random() % 300;
        const bool repeat = random() % 2;
        const uint8_t value = uint8_t(random());
        for (int i = 0; i < length; ++i)
            mixed.push_back(repeat ? value : uint8_t(random() % 4));
    }
    Bytes pairs(3001);
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = uint8_t((i + 1) / 2);
    Bytes zeros(4096, 0);
    for (const Bytes* data : {&mixed, &pairs, &zeros}) {
        const Bytes runs = RunLength(*data);
        // The filters undo the encoders in reverse order: the text layer comes off first, then the
        // run lengths.
        EXPECT_EQ(GhostscriptDecode(ASCII85(runs), "/ASCII85Decode filter /RunLengthDecode filter"),
                  *data);
        // Every line but the last group's stays within 79 characters (74 plus one group).
        const std::string text = ASCII85(runs);
        for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            EXPECT_LE(end - start, 79u);
    }
    // ASCII85 alone, with every length of the last group.
    for (size_t n : {1, 2, 3, 4, 5, 299}) {
        Bytes data(n);
        for (size_t i = 0; i < n; ++i)
            data[i] = uint8_t(random());
        EXPECT_EQ(GhostscriptDecode(ASCII85(data), "/ASCII85Decode filter"), data) << n;
    }
}

TEST(TextEncoders, Base64Stream) {
    char quad[4];
    const uint8_t man[] = {'M', 'a', 'n'};
    IEBase64EncodeTriplet(man, quad, 3);
    EXPECT_EQ(std::string(quad, 4), "TWFu");
    IEBase64EncodeTriplet(man, quad, 1);
    // The count limits what is used, not the array: taking in bits of the 'a' that follows would
    // make the second character W instead of Q.
    EXPECT_EQ(std::string(quad, 4), "TQ==");
    IEBase64EncodeTriplet(man, quad, 2);
    EXPECT_EQ(std::string(quad, 4), "TWE=");

    const auto encode = [](const Bytes& data, int64_t from, int32_t lineLength) {
        platform::TMemoryStream source, target;
        source.WriteBuffer(data.data(), int64_t(data.size()));
        // Writing left the position at the end, so it has to be set before encoding, which starts
        // wherever the stream stands.
        source.SetPosition(from);
        IEBase64EncodeStream(source, target, lineLength);
        return std::string(static_cast<const char*>(target.Memory()), size_t(target.Size()));
    };
    EXPECT_EQ(encode(FromText("Man"), 0, 76), "TWFu\r\n");
    EXPECT_EQ(encode(FromText("M"), 0, 76), "TQ==\r\n");
    EXPECT_EQ(encode(FromText("xMan"), 1, 76), "TWFu\r\n"); // from the stream's position
    EXPECT_EQ(encode({}, 0, 76), "");
    // A line length of 6 holds two groups (rounded up).
    EXPECT_EQ(encode(FromText("abcdefghi"), 0, 6), "YWJjZGVm\r\nZ2hp\r\n");

    // A large stream: lines of 19 groups ending in CR LF, decoded by base64 -d.
    std::mt19937 random(64);
    Bytes data(200000 + 2); // a last group of two bytes
    for (uint8_t& b : data)
        b = uint8_t(random());
    const std::string text = encode(data, 0, 76);
    size_t lines = 0;
    std::string plain;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++lines) {
        const std::string line = text.substr(start, end - start);
        // Lines must be full except the last, which holds what is left over.
        if (end + 2 < text.size()) {
            EXPECT_EQ(line.size(), 76u) << lines;
        }
        // The line ends become plain line feeds because base64 -d does not accept carriage
        // returns.
        plain += line + "\n";
    }
    // A line of 76 characters holds 19 groups, or 57 bytes, so the line count is the size divided
    // by 57 and rounded up.
    EXPECT_EQ(lines, (data.size() + 56) / 57);
    EXPECT_TRUE(text.ends_with("=\r\n"));
    const QByteArray decoded = test::RunPeer("base64", {"-d"}, QByteArray::fromStdString(plain));
    EXPECT_EQ(Bytes(decoded.begin(), decoded.end()), data);
}

TEST(NumberText, FloatToStrDot) {
    struct Case {
        double value;
        const char* text;
    };
    // Numbers carry at most 15 significant digits, so 999999999999999.9 rounds up to 1E15. The
    // exponent form starts at 1E15 and below 0.0001, and it has neither a plus sign nor leading
    // zeros. Negative zero loses its sign.
    for (const Case& c : {
             Case{0.5, "0.5"},
             Case{1e20, "1E20"},
             Case{1.5e-5, "1.5E-5"},
             Case{0, "0"},
             Case{-0.0, "0"},
             Case{100, "100"},
             Case{-2.25, "-2.25"},
             Case{0.1, "0.1"},
             Case{1.0 / 3, "0.333333333333333"},
             Case{0.0001, "0.0001"},
             Case{0.00009, "9E-5"},
             Case{123456789012345.0, "123456789012345"},
             Case{999999999999999.9, "1E15"},
             Case{1e15, "1E15"},
             Case{-1.25e-300, "-1.25E-300"},
             Case{2.0 / 3 * 1e6, "666666.666666667"},
             Case{std::numeric_limits<double>::infinity(), "INF"},
         }) {
        EXPECT_EQ(IEFloatToStrDot(c.value), c.text) << c.text;
    }
    // Whatever the numeric locale.
    const test::ScopedNumericLocale german("de_DE.UTF-8");
    // German writes a decimal comma, so a conversion that followed the C locale would give "0,5".
    // The block is skipped where the locale is not available.
    if (german.Ok()) {
        EXPECT_EQ(IEFloatToStrDot(0.5), "0.5");
        std::string text;
        IEFloatToStrPoint(1234.5, text);
        EXPECT_EQ(text, "1234.5");
    }
}

TEST(NumberText, FloatToStrF) {
    EXPECT_EQ(IEFloatToStrF(1234.5678, ffFixed, 15, 2), "1234.57");
    EXPECT_EQ(IEFloatToStrF(1234567.5, ffNumber, 15, 1), "1,234,567.5");
    // A tie goes to the even digit here, so -1234.5 becomes -1,234 and not -1,235.
    EXPECT_EQ(IEFloatToStrF(-1234.5, ffNumber, 15, 0), "-1,234");
    // A negative value that rounds to zero drops its minus sign.
    EXPECT_EQ(IEFloatToStrF(-0.001, ffFixed, 15, 2), "0.00");
    // The precision of 4 counts all digits of the mantissa; the last argument gives the least
    // number of exponent digits, so 2 yields E+03 and the 0 in the next case yields E-4.
    EXPECT_EQ(IEFloatToStrF(1234.56, ffExponent, 4, 2), "1.235E+03");
    EXPECT_EQ(IEFloatToStrF(-0.00012, ffExponent, 3, 0), "-1.20E-4");
    // The number needs more than 15 digits before the point, so the fixed format gives way to an
    // exponent with 15 digits.
    EXPECT_EQ(IEFloatToStrF(1.5e20, ffFixed, 15, 2), "1.50000000000000E+20");
    EXPECT_EQ(IEFloatToStrF(1234.5, ffGeneral, 3, 0), "1.23E3");
    EXPECT_EQ(IEFloatToStrF(12.5, ffGeneral, 15, 0), "12.5");
}

TEST(NumberText, StrToFloatDef) {
    struct Case {
        const char* text;
        double value;
    };
    // The expected -1 marks the fallback, and no accepted text in the table has that value. Comma
    // and point both serve as decimal separator, but only one may appear. Words such as "inf",
    // which the C library would accept, and values too large for a double also give the fallback.
    for (const Case& c : {
             Case{"1.5", 1.5},
             Case{"1,5", 1.5},
             Case{" 2.25 ", 2.25},
             Case{"-3", -3},
             Case{"+4.5", 4.5},
             Case{"1E3", 1000},
             Case{".5", 0.5},
             Case{"1,5,6", -1},
             Case{"1.5.6", -1},
             Case{"", -1},
             Case{"  ", -1},
             Case{"abc", -1},
             Case{"1.5x", -1},
             Case{"inf", -1},
             Case{"-nan", -1},
             Case{"INF", -1},
             Case{"+-1", -1},
             Case{"1e999", -1},
         }) {
        EXPECT_EQ(IEStrToFloatDef(c.text, -1), c.value) << "'" << c.text << "'";
    }
    const test::ScopedNumericLocale german("de_DE.UTF-8");
    if (german.Ok()) {
        EXPECT_EQ(IEStrToFloatDef("1.5", 0), 1.5);
        EXPECT_EQ(IEStrToFloatDef("1,5", 0), 1.5);
    }
}

TEST(StringRoutines, Table) {
    EXPECT_EQ(IEGetURLScheme("http://x"), 1);
    EXPECT_EQ(IEGetURLScheme("HTTPS://X"), 2);
    EXPECT_EQ(IEGetURLScheme("Ftp://x"), 3);
    EXPECT_EQ(IEGetURLScheme("file:///x"), 0);
    // Both slashes are needed for the scheme to count.
    EXPECT_EQ(IEGetURLScheme("http:/"), 0);
    EXPECT_EQ(IEExtractFileExtLower("Photo.JPG", false), "jpg");
    EXPECT_EQ(IEExtractFileExtLower("/a/Photo.JPG", true), ".jpg");
    // The dot belongs to a folder name, so the file has no extension.
    EXPECT_EQ(IEExtractFileExtLower("/a.b/Photo", true), "");
    EXPECT_EQ(IETrimStr("\t a b \r\n"), "a b");
    // Control characters are trimmed along with blanks.
    EXPECT_EQ(IETrimStr(" \x01 "), "");
    EXPECT_EQ(IEUpperCaseStr("abc"), "ABC");
    EXPECT_EQ(IELowerCaseStr("ABC"), "abc");
    EXPECT_EQ(IEIntToStr(-42), "-42");
    struct IntCase {
        const char* text;
        int32_t value;
    };
    // Blanks may lead but not trail. Decimal text must fit 32 signed bits, so 2147483648 gives the
    // default 99, while hexadecimal text fills the bit pattern and $FFFFFFFF reads as -1.
    for (const IntCase& c :
         {IntCase{"42", 42}, IntCase{" -7", -7}, IntCase{"$1F", 31}, IntCase{"0xff", 255},
          IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483648", 99}, IntCase{"$FFFFFFFF", -1},
          IntCase{"12a", 99}, IntCase{"", 99}, IntCase{"--1", 99}, IntCase{"4 ", 99}}) {
        EXPECT_EQ(IEStrToIntDef(c.text, 99), c.value) << c.text;
    }
    EXPECT_EQ(IECopyStr("abcdef", 2, 3), "bcd");
    // Positions count from 1. A start of 0 is treated as 1 and does not use up any of the count,
    // so two characters still come back.
    EXPECT_EQ(IECopyStr("abcdef", 0, 2), "ab");
    EXPECT_EQ(IECopyStr("abcdef", 5, 10), "ef");
    EXPECT_EQ(IECopyStr("abcdef", 7, 1), "");
    EXPECT_EQ(IECopyStr("abcdef", 2, -1), "");
    EXPECT_EQ(IEIntToHex(255, 4), "00FF");
    // The width is a minimum: a negative number shows its 32-bit pattern and is not cut to two
    // digits.
    EXPECT_EQ(IEIntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IEPosStr("cd", "abcdcd"), 3);
    EXPECT_EQ(IEPosStr("x", "abc"), 0);
    // An empty search text counts as not found, unlike std::string::find, which would report a
    // match at the start.
    EXPECT_EQ(IEPosStr("", "abc"), 0);
    EXPECT_EQ(IEStrNew(nullptr), nullptr);
    // The returned owner is a temporary that lives until the comparison is done; keeping the bare
    // pointer for later would leave it dangling.
    EXPECT_STREQ(IEStrNew("copy").get(), "copy");
}
