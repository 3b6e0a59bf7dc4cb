#include "imaging/core/ielibrary.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <numbers>
#include <string_view>

#include "platform/rtl/Round.h"

namespace imaging {

namespace {

// A recursive lock, as a start procedure may call back into the library's entry points.
std::recursive_mutex gInitLock;
// Set while the library is up or starting; cleared when it is down. The count is meaningful
// only while it is set.
bool gInitMarker = false;
int32_t gInitCount = 0;
// How often the utilities unit's sections were entered and not yet left.
int32_t gSectionCount = 0;
std::array<TIEUnitProcs, kIEUnitSlotCount> gUnitTable;

// Runs the stop procedures of the slots below `end` in reverse order, each even when one
// before it raised; answers the first exception.
std::exception_ptr StopSlots(int end) {
    std::exception_ptr first;
    for (int slot = end - 1; slot >= 0; --slot) {
        if (!gUnitTable[slot].Stop)
            continue;
        try {
            gUnitTable[slot].Stop();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    return first;
}

} // namespace

std::array<TIEUnitProcs, kIEUnitSlotCount>& IEUnitTable() {
    return gUnitTable;
}

void IEInitialize() {
    const std::lock_guard lock(gInitLock);
    if (!gInitMarker) {
        gInitMarker = true;
        gInitCount = 0;
    }
    if (gInitCount == 0) {
        int started = 0;
        try {
            for (; started < kIEUnitSlotCount; ++started)
                if (gUnitTable[started].Start)
                    gUnitTable[started].Start();
        } catch (...) {
            // The start failure is what the caller hears about; a stop failure on the way back
            // would only hide it.
            StopSlots(started);
            throw;
        }
    }
    ++gInitCount;
}

void IEFinalize() {
    const std::lock_guard lock(gInitLock);
    if (!gInitMarker || gInitCount == 0)
        return;
    if (--gInitCount > 0)
        return;
    const std::exception_ptr failure = StopSlots(kIEUnitSlotCount);
    gInitMarker = false;
    if (failure)
        std::rethrow_exception(failure);
}

int32_t IEInitCount() {
    const std::lock_guard lock(gInitLock);
    return gInitMarker ? gInitCount : 0;
}

TIEUtilsUnitSections::TIEUtilsUnitSections() {
    const std::lock_guard lock(gInitLock);
    if (gSectionCount == 0)
        IEInitialize();
    ++gSectionCount;
}

TIEUtilsUnitSections::~TIEUtilsUnitSections() {
    const std::lock_guard lock(gInitLock);
    if (--gSectionCount > 0)
        return;
    try {
        IEFinalize();
    } catch (...) {
        // The process is ending; a unit that fails to release its state changes nothing now.
    }
    gInitMarker = false;
}

namespace {

std::array<std::array<std::string, kIEWordCount>, kIELanguageCount> gWordTable;

} // namespace

void IEUtilsUnitInit() {
    if (IEFillAllWordTablesProc)
        IEFillAllWordTablesProc();
    IEStorageThreshold = -1;
    IEColorManagementModule.Unload();
    for (int i = 0; i < 256; ++i)
        IECosineTable[i] =
            static_cast<int32_t>(platform::Round(64 - std::cos(i * std::numbers::pi / 255) * 64));
}

// The word table outlives the library's shut-down: words a caller set are there after the
// next start, which fills only the built-in words again.
void IEUtilsUnitFinal() {
    IEColorManagementModule.Unload();
}

namespace {

bool InWordTable(TMsgLanguage Language, uint8_t WordId) {
    return Language < kIELanguageCount && WordId < kIEWordCount;
}

// The rows of the messages locale's languages; any other language reads English.
struct TLocaleLanguage {
    std::string_view code;
    TMsgLanguage language;
};
constexpr TLocaleLanguage kLocaleLanguages[] = {
    {"cs", msCzech},      {"da", msDanish},  {"de", msGerman},  {"el", msGreek},
    {"es", msSpanish},    {"fi", msFinnish}, {"fr", msFrench},  {"it", msItalian},
    {"ja", msJapanese},   {"ko", msKorean},  {"nl", msDutch},   {"pl", msPolish},
    {"pt", msPortuguese}, {"ru", msRussian}, {"sv", msSwedish}, {"tr", msTurkish},
    {"fa", msFarsi},
};

} // namespace

void IESetLanguageWord(TMsgLanguage Language, uint8_t WordId, const std::string& Value) {
    if (InWordTable(Language, WordId))
        gWordTable[Language][WordId] = Value;
}

std::string IEGetLanguageWord(uint8_t WordId, TMsgLanguage Language) {
    if (!InWordTable(Language, WordId))
        return {};
    if (Language == msSystem)
        return gWordTable[IESystemLanguage()][WordId];
    const std::string& word = gWordTable[Language][WordId];
    return word.empty() ? gWordTable[msEnglish][WordId] : word;
}

TMsgLanguage IESystemLanguage() {
    // The messages locale as the C library chooses it: the first of these that is set.
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // "ll_CC.charset@modifier": the language, then the territory.
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    if (language == "zh") {
        const std::string_view territory = locale.substr(language.size()).substr(0, 3);
        if (territory == "_TW")
            return msChineseTraditional;
        if (territory == "_CN")
            return msChinese;
        return msEnglish;
    }
    for (const TLocaleLanguage& entry : kLocaleLanguages)
        if (entry.code == language)
            return entry.language;
    return msEnglish;
}

} // namespace imaging
