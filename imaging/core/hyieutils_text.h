#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/Stream.h"

// Byte-to-text encoders of the PostScript and PDF writers (ASCII85, RunLength), a Base64
// writer, locale-independent number formatting and parsing, and small string routines.
namespace imaging {

// ---- Encoders ----

// Encodes Count (1..4) bytes at Src as one ASCII85 group at Dst, advancing both pointers;
// answers the characters written (1 for an all-zero full group, "z", else Count + 1).
int32_t IEASCII85EncodeGroup(const uint8_t*& Src, int32_t Count, char*& Dst);
// Encodes Count bytes at Src as ASCII85 at Dst: groups, CR LF after the group that takes a
// line past 74 characters, then "~>" CR LF. Adds the groups' characters to Written and answers
// every character written. Dst needs room for IEASCII85EncodeBound(Count) characters.
int32_t IEASCII85Encode(const uint8_t*& Src, int32_t Count, char*& Dst, int32_t& Written);
// The most characters IEASCII85Encode writes for Count bytes.
int64_t IEASCII85EncodeBound(int64_t Count);

// RunLength-encodes (the PostScript and PDF filter) Length bytes at Src into Dst, end-of-data
// byte 128 included; answers the bytes written. Dst needs IERunLengthEncodeBound(Length) bytes.
int32_t IERunLengthEncode(const uint8_t* Src, int32_t Length, uint8_t* Dst);
// The most bytes IERunLengthEncode writes for Length bytes: n + ceil(n / 2) + 1, reached by
// alternating pairs (A, B, B, C, C...), each of which costs a literal's count byte.
int64_t IERunLengthEncodeBound(int64_t Length);

// Writes Text, then CR LF.
void IEStreamWriteLineCRLF(platform::TStream& Stream, std::string_view Text);

// Four Base64 characters at Dst for Count (1..3) bytes at Src; "=" fills for missing bytes.
void IEBase64EncodeTriplet(const uint8_t* Src, char* Dst, int32_t Count);
// Writes the Base64 form of Stream's bytes from its position to its end into Target, lines of
// ceil(LineLength / 4) groups (at least one) ending in CR LF; the last line ends in CR LF too.
void IEBase64EncodeStream(platform::TStream& Stream, platform::TStream& Target, int32_t LineLength);

// ---- Numbers as text, always with "." ----

// General format with 15 significant digits, trailing zeros dropped: fixed notation when
// 0.0001 <= |Value| < 1E15 (and for 0), else scientific ("0.5", "1E20", "1.5E-5").
std::string IEFloatToStrDot(double Value);
// The same, into the caller's string.
void IEFloatToStrPoint(double Value, std::string& Text);

enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber };
// ffGeneral: Precision significant digits, scientific with at least Digits exponent digits
// when needed. ffExponent: "d.dddE+dd", Precision significant digits and at least Digits
// exponent digits. ffFixed: Digits decimals ("," thousands separators for ffNumber); scientific
// when the integer part has more than Precision digits. Precision is kept to 1..18.
std::string IEFloatToStrF(double Value, TFloatFormat Format, int32_t Precision, int32_t Digits);

// Text to number whatever the locale: "." as the decimal point first (blanks around allowed,
// "inf" and "nan" refused), then with the first "," read as the point; else Default.
double IEStrToFloatDef(std::string_view Text, double Default);

// ---- URLs and file names ----

// Case-blind: 1 for "http://", 2 for "https://", 3 for "ftp://", 0 otherwise.
int32_t IEGetURLScheme(std::string_view Text);
// The extension in lower case, with its dot when WithDot ("Photo.JPG": ".jpg" or "jpg").
std::string IEExtractFileExtLower(std::string_view FileName, bool WithDot);

// ---- String routines ----

// Without blanks and control characters at both ends.
std::string IETrimStr(std::string_view Text);
std::string IEUpperCaseStr(std::string_view Text);
std::string IELowerCaseStr(std::string_view Text);
std::string IEIntToStr(int64_t Value);
// Decimal, or hexadecimal after "$" or "0x", within 32 bits; blanks before it allowed.
int32_t IEStrToIntDef(std::string_view Text, int32_t Default);
// Count characters from the 1-based Index (an Index below 1 counts from 1).
std::string IECopyStr(std::string_view Text, int32_t Index, int32_t Count);
// Upper-case hexadecimal digits, at least Digits of them; a negative value as its 32 bits.
std::string IEIntToHex(int32_t Value, int32_t Digits);
// 1-based position of Sub in Text, 0 when absent or Sub is empty.
int32_t IEPosStr(std::string_view Sub, std::string_view Text);
// A heap copy of a zero-terminated string; nil for nil.
std::unique_ptr<char[]> IEStrNew(const char* P);

} // namespace imaging
