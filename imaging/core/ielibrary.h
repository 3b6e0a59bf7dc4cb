#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imaging/core/hyiedefs.h"
#include "platform/sys/DynamicLibrary.h"

// Start-up and shut-down of the image library, and its dialog word table.
//
// The library's units that hold module-level state each own one slot of a fixed table of start
// and stop procedures. IEInitialize runs the start procedures forward on its first call,
// IEFinalize runs the stop procedures backward when its calls have matched every IEInitialize.
// The slots are filled by the library's wiring function (imaging/ielibrary_units.h) before the
// library first starts; an empty slot is skipped. All of this runs on the thread that starts
// the library, under one lock.
namespace imaging {

using TIEUnitProc = void (*)();

// The slots, in start order: the picture system's GIF class ahead of the library's twelve
// units, which hold slots 1 to 12, and the picture system's icon clipboard format after them.
enum TIEUnitSlot : uint8_t {
    iusGIFPicture,
    iusGDIPlus,
    iusDefs,
    iusUtils,
    iusJ2000,
    iusVect,
    iusZazodEdIO,
    iusProc,
    iusZazodEdView,
    iusCCITT,
    iusTextControl,
    iusWia,
    iusPresetImages,
    iusClipIcon,
};
constexpr int kIEUnitSlotCount = iusClipIcon + 1;

struct TIEUnitProcs {
    TIEUnitProc Start = nullptr;
    TIEUnitProc Stop = nullptr;
};

// The table itself. Written by the wiring function (and by tests) while the library is down.
std::array<TIEUnitProcs, kIEUnitSlotCount>& IEUnitTable();

// Brings the library up on the first call and counts every call. When a start procedure
// raises, the slots already started are stopped in reverse, the count stays as it was and the
// exception passes on to the caller.
void IEInitialize();
// Counts down; the call that brings the count to 0 runs the stop procedures in reverse order.
// Without a running library it does nothing. Every stop procedure runs even when one raises;
// the first exception then passes on once the library is down.
void IEFinalize();
// The number of IEInitialize calls not yet matched by IEFinalize (0 while the library is down).
int32_t IEInitCount();

// The sections of the utilities unit, as one scope: the program's main holds one object of
// this type while its QApplication exists. Its first construction starts the library; its last
// destruction finalizes and then marks the library down even when unmatched IEInitialize calls
// of a host kept the count above 0 (their stop procedures then do not run).
class TIEUtilsUnitSections {
public:
    TIEUtilsUnitSections();
    ~TIEUtilsUnitSections();
    TIEUtilsUnitSections(const TIEUtilsUnitSections&) = delete;
    TIEUtilsUnitSections& operator=(const TIEUtilsUnitSections&) = delete;
};

// ---- The utilities unit's start and stop procedures and state ----

// Fills the word table with every language's words, English first. Set by the wiring function
// (the word table's unit lies above the core); nil until then, and then nothing is filled.
inline TIEUnitProc IEFillAllWordTablesProc = nullptr;
// Writes one line to the library's debug log. Set by the wiring function (the log belongs to
// the I/O unit, above the core); nil until then, and then nothing is written.
inline void (*IEDebugLogProc)(const std::string& Message) = nullptr;
// The colour-management library, loaded at run time by the ICC profile code.
inline platform::DynamicLibrary IEColorManagementModule;

// Fills the word table, IEStorageThreshold := -1, forgets the colour-management module,
// builds IECosineTable.
void IEUtilsUnitInit();
// Unloads the colour-management module when it was loaded.
void IEUtilsUnitFinal();

// ---- The dialog word table: 22 languages x 146 words ----

constexpr int kIEWordCount = 146;
constexpr int kIELanguageCount = msUser + 1;

// Stores Value at row Language, column WordId; indices outside the table are ignored.
void IESetLanguageWord(TMsgLanguage Language, uint8_t WordId, const std::string& Value);
// The word at row Language, or the English word when that entry is empty. msSystem takes the
// row of the messages locale and answers its entry as it stands. "" outside the table.
std::string IEGetLanguageWord(uint8_t WordId, TMsgLanguage Language);
// The row msSystem stands for: the language of LC_ALL, else LC_MESSAGES, else LANG.
TMsgLanguage IESystemLanguage();

} // namespace imaging
