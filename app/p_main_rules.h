#pragma once

// Small rules of the main window that need no window: time texts, the file-type lists and
// their tests, the fitting rectangle of the thumbnails and the repairs of the option fields.
// Everything here is pure and may be called from any thread.

#include "platform/gui/Rect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// File types, as upper-cased extensions with their dot between "*" and ";".
inline constexpr std::string_view VideoInputList =
    "*.AVI;*.MPG;*.MPEG;*.WMV;*.MP4;*.M4V;*.3GP;*.RMVB;*.RM;*.FLV;*.SWF;*.MKV;*.H264;*.WEBM;"
    "*.MOV;*.VOB;*.IFO;*.YUV;*.AVM;*.ASF;*.AVS;*.DAT;*.OGM;*.TS;*.TP;*.NSV;*.AMV;*.ASV;*.FFV;"
    "*.MTS;";
inline constexpr std::string_view VideoOutputList =
    "*.AVI;*.MPG;*.MPEG;*.WMV;*.MP4;*.M4V;*.3GP;*.RM;*.FLV;*.SWF;*.MKV;*.WEBM;*.MOV;*.VOB;*.ASF;"
    "*.TS;*.MTS;";
inline constexpr std::string_view AudioInputList =
    "*.WAV;*.WAVE;*.MP3;*.WMA;*.AAC;*.AC3;*.FLAC;*.ALAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;"
    "*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.DTS;*.G726;*.GSM;*.AIF;*.AIFF;*.AIFC;*.AU;*.SND;*.PCM;"
    "*.DSP;*.COOK;*.DCA;*.IMC;*.TTA;";
// The types the waveform editor opens itself.
inline constexpr std::string_view NativeAudioList =
    "*.WAV;*.MP3;*.VOX;*.RAW;*.G726;*.OGG;*.G721;*.G723;*.MPC;*.WMA;*.MP2;";
inline constexpr std::string_view AudioOutputList =
    "*.WAV;*.MP3;*.WMA;*.AAC;*.AC3;*.FLAC;*.M4A;*.MKA;*.MP2;*.OGG;*.RA;*.AIF;*.AIFF;*.AIFC;*.AU;";
// The types the waveform editor writes itself.
inline constexpr std::string_view EditorSaveList =
    "*.WAV;*.MP3;*.VOX;*.RAW;*.G726;*.OGG;*.G721;*.G723;*.WMA;*.MP2;";

// The filters of the two "Open" dialogs.
std::string VideoOpenFilter();
std::string AudioOpenFilter();

// True when the upper-cased extension of fileName (with its dot) occurs anywhere in list, as
// a substring: ".RM" is found inside "*.RMVB;". A name without an extension is in no list.
bool ExtInList(std::string_view fileName, std::string_view list);

// True when the lower-cased extension followed by ";" occurs in the lower-cased list; this is
// how the waveform editor's own types are told apart. A name without an extension searches
// ";" alone, which every list holds.
bool ExtItemInList(std::string_view fileName, std::string_view list);

// Microseconds as "HH:MM:SS.mmm" (hours may have more digits); truncates toward zero.
std::string formatmicrotime(int64_t t);

// Milliseconds as "HH:MM:SS.t" with one digit of tenths; truncates toward zero.
std::string formatmillitime(int64_t ms);

// The largest rectangle with the source's proportions, centred in target. An empty source or
// target has no proportions to keep: the target comes back unchanged.
platform::TRect fitrect(const platform::TRect& source, const platform::TRect& target);

// The integer a field's text holds: optional leading and trailing blanks, an optional sign and
// decimal digits that fit 64 bits; anything else is not a number.
std::optional<int64_t> TextToInt(std::string_view text);

// What a change of one size field does to its partner while "Proportion" is checked.
struct ProportionalSize {
    int64_t Partner = 0;  // the partner field's new value
    bool Uncheck = false; // the value was clamped to the partner's maximum
};

// The partner of a size field whose text became `text`: round(value * partnerVideo / ownVideo),
// where ownVideo and partnerVideo are the loaded video's extents along the changed field and
// along the partner (width then height for the width field). Above partnerMax the partner is
// clamped and "Proportion" is to be unchecked. A text that is not a number, or a video
// without a known size, changes nothing.
std::optional<ProportionalSize> ProportionalPartner(std::string_view text, int64_t ownVideo,
                                                    int64_t partnerVideo,
                                                    int64_t partnerMax = 10000);

// What clicking "Proportion" does to the height field.
struct ProportionClick {
    std::optional<int64_t> Height; // the height field's new value, when it changes
    bool Uncheck = false;          // "Proportion" is to be unchecked again
};

// Clicking "Proportion": when it is now checked, the height follows the width as above;
// then, checked or not, a height above heightMax is lowered to it (without unchecking).
ProportionClick ProportionClicked(bool checked, std::string_view widthText,
                                  std::string_view heightText, int64_t videoWidth,
                                  int64_t videoHeight, int64_t heightMax = 10000);

// The delay field's text after the user leaves it: a number above 3600 becomes "3600", a text
// that is not a number "1"; any other number stays as typed.
std::string RepairDelayText(std::string_view text);

// A spin or size field's text after the user leaves it: the decimal form of its integer
// value kept within [minimum, maximum]; a text that is not a number reads as the minimum.
std::string RepairSpinText(std::string_view text, int64_t minimum, int64_t maximum);

} // namespace app
