/*
 * Checks the counted start and stop of the library's units, then the wired unit table, the
 * defaults it sets and the word lookup by language. The fixture swaps every slot for functions
 * that append to one shared log, so the order of calls is compared as a plain list of strings, and
 * one slot can be told to throw. The tests outside the fixture run against the real table and
 * change library globals, so they first set the values whose change or fallback they want to see.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/codecs/ClipIcon.h"
#include "imaging/codecs/RxGIF.h"
#include "imaging/codecs/ieccitt_decode.h"
#include "imaging/codecs/iej2000.h"
#include "imaging/core/hyiedefs.h"
#include "imaging/core/iegdiplus.h"
#include "imaging/core/ielibrary.h"
#include "imaging/core/zazodedproc_routines_filter.h"
#include "imaging/io/ieacquisition.h"
#include "imaging/io/zazodedio_globals.h"
#include "imaging/proc/iepresetim.h"
#include "imaging/proc/zazodedproc.h"
#include "imaging/view/ietextc.h"
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"
#include "support/TestSupport.h"

using namespace imaging;

namespace {

// Global because the table's entries take no arguments and have no other way to reach the running
// test.
std::vector<std::string> gLog;
// Slot whose start throws; -1 matches no slot.
int gFailingStart = -1;

// The slot number is a template argument, which gives each slot its own function without
// parameters. The throw comes before the log entry, so a failed start leaves no trace in the log.
template <int Slot> void RecordStart() {
    if (Slot == gFailingStart)
        throw std::runtime_error("start " + std::to_string(Slot) + " failed");
    gLog.push_back("start " + std::to_string(Slot));
}
template <int Slot> void RecordStop() {
    gLog.push_back("stop " + std::to_string(Slot));
}

// Expands to one start and stop pair per slot, in index order: entry 3 holds RecordStart<3> and
// RecordStop<3>.
template <int... Slots>
std::array<TIEUnitProcs, kIEUnitSlotCount> RecordingTable(std::integer_sequence<int, Slots...>) {
    return {TIEUnitProcs{RecordStart<Slots>, RecordStop<Slots>}...};
}

// Builds the expected log text: "stop" with {5, 4} gives "stop 5", "stop 4".
std::vector<std::string> Steps(const char* verb, std::initializer_list<int> numbers) {
    std::vector<std::string> steps;
    for (int slot : numbers)
        steps.push_back(std::string(verb) + " " + std::to_string(slot));
    return steps;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every slot records its start and stop; the wired table comes back afterwards and the
// library is left down.
class LibraryStartup : public testing::Test {
protected:
    void SetUp() override {
        // The copy has to be taken before the next line overwrites the table in place.
        fWired = IEUnitTable();
        IEUnitTable() = RecordingTable(std::make_integer_sequence<int, kIEUnitSlotCount>());
        gLog.clear();
        gFailingStart = -1;
    }
    void TearDown() override {
        // A test may leave several starts open, so this loops until the count is 0. It runs while
        // the recording table is still installed; otherwise the wired stops would run for units
        // that were never started.
        while (IEInitCount() > 0)
            IEFinalize();
        IEUnitTable() = fWired;
    }

    std::array<TIEUnitProcs, kIEUnitSlotCount> fWired;
};

const std::vector<std::string> kAllStarts =
    Steps("start", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
const std::vector<std::string> kAllStops =
    Steps("stop", {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});

} // namespace

TEST_F(LibraryStartup, StartsForwardStopsBackwardAndSkipsEmptySlots) {
    // Slot 5 loses both procedures and slot 9 only its stop, so 5 is absent from both lists while
    // 9 is started but never stopped.
    IEUnitTable()[iusVect] = {};
    IEUnitTable()[iusCCITT].Stop = nullptr;
    IEInitialize();
    EXPECT_EQ(gLog, Steps("start", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(IEInitCount(), 1);
    gLog.clear();
    IEFinalize();
    EXPECT_EQ(gLog, Steps("stop", {13, 12, 11, 10, 8, 7, 6, 4, 3, 2, 1, 0}));
    EXPECT_EQ(IEInitCount(), 0);
}

TEST_F(LibraryStartup, NestedCallsCountAndOnlyTheLastFinalizeStops) {
    IEFinalize(); // before any start: nothing
    EXPECT_TRUE(gLog.empty());
    IEInitialize();
    IEInitialize();
    EXPECT_EQ(gLog, kAllStarts);
    EXPECT_EQ(IEInitCount(), 2);
    // Lowers the count from 2 to 1, so no stop is logged yet.
    IEFinalize();
    EXPECT_EQ(gLog, kAllStarts);
    IEFinalize();
    EXPECT_EQ(gLog, Joined(kAllStarts, kAllStops));
    IEFinalize(); // once down, an extra call does nothing
    EXPECT_EQ(gLog, Joined(kAllStarts, kAllStops));
    EXPECT_EQ(IEInitCount(), 0);
}

TEST_F(LibraryStartup, RestartRunsEveryProcedureAgain) {
    IEInitialize();
    IEFinalize();
    IEInitialize();
    EXPECT_EQ(gLog, Joined(Joined(kAllStarts, kAllStops), kAllStarts));
    EXPECT_EQ(IEInitCount(), 1);
}

TEST_F(LibraryStartup, ARaisingStartStopsTheStartedSlotsAndPassesTheErrorOn) {
    // Slot 6 throws, so slots 0 to 5 have started and are stopped again from 5 down to 0. That
    // makes the 12 log entries counted below.
    gFailingStart = iusZazodEdIO;
    // The inner catch checks the message and rethrows, so the outer macro can still check the type
    // that reaches the caller.
    EXPECT_THROW(
        {
            try {
                IEInitialize();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "start 6 failed");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(gLog, Joined(Steps("start", {0, 1, 2, 3, 4, 5}), Steps("stop", {5, 4, 3, 2, 1, 0})));
    EXPECT_EQ(IEInitCount(), 0);
    IEFinalize(); // the count was kept at 0: nothing to stop
    EXPECT_EQ(gLog.size(), 12u);

    // The lock is free for another thread, and the next start runs every slot.
    gFailingStart = -1;
    gLog.clear();
    // The start runs on a second thread because a recursive lock still held by this one would let
    // its own owner in. The timed wait reports a blocked start, and get() passes on anything the
    // start threw.
    auto other = std::async(std::launch::async, [] { IEInitialize(); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    other.get();
    EXPECT_EQ(gLog, kAllStarts);
    EXPECT_EQ(IEInitCount(), 1);
}

TEST_F(LibraryStartup, TheUnitSectionsEndTheLibraryEvenWithUnmatchedStarts) {
    {
        const TIEUtilsUnitSections outer;
        {
            // Its end must not stop the units either: the log still holds only the starts and the
            // count is still 1 while the outer object lives.
            const TIEUtilsUnitSections inner; // only the first section starts
        }
        EXPECT_EQ(gLog, kAllStarts);
        EXPECT_EQ(IEInitCount(), 1);
    }
    EXPECT_EQ(gLog, Joined(kAllStarts, kAllStops));

    // A host's own IEInitialize left unmatched: the sections' end marks the library down without
    // stopping the units; the next start begins afresh.
    gLog.clear();
    {
        const TIEUtilsUnitSections sections;
        // Raises the count to 2, so the end of the sections is not the matching last finalize.
        IEInitialize();
    }
    EXPECT_EQ(gLog, kAllStarts);
    EXPECT_EQ(IEInitCount(), 0);
    IEInitialize();
    EXPECT_EQ(gLog, Joined(kAllStarts, kAllStarts));
}

// The library's twelve units in their order of start (stopped in reverse), between the picture
// system's GIF class and its icon clipboard format.
TEST(LibraryUnits, TheWiringPutsEachUnitInItsSlot) {
    // Compared by function address, so a swapped pair or a unit in the wrong slot shows up with
    // its slot number. Slots 4 and 9 have no stop and must hold null.
    const TIEUnitProcs expected[] = {
        {RegisterGIFPictureClass, UnregisterGIFPictureClass},
        {IEGDIPlusUnitInit, IEGDIPlusUnitFinal},
        {IEDefsUnitInit, IEDefsUnitFinal},
        {IEUtilsUnitInit, IEUtilsUnitFinal},
        {IEJ2000UnitInit, nullptr},
        {IEVectUnitInit, IEVectUnitFinal},
        {IEZazodEdIOUnitInit, IEZazodEdIOUnitFinal},
        {IEProcStart, IEProcStop},
        {IEZazodEdViewUnitInit, IEZazodEdViewUnitFinal},
        {IECCITTUnitInit, nullptr},
        {IETextControlUnitInit, IETextControlUnitFinal},
        {IEWiaUnitInit, IEWiaUnitFinal},
        {IEPresetImagesStart, IEPresetImagesStop},
        {RegisterIconClipboardFormat, UnregisterIconClipboardFormat},
    };
    // Keeps the loop below within the array: a slot added to the library fails here at compile
    // time until it is listed above.
    static_assert(std::size(expected) == kIEUnitSlotCount);
    EXPECT_EQ(iusPresetImages, 12);
    for (int slot = 0; slot < kIEUnitSlotCount; ++slot) {
        EXPECT_EQ(IEUnitTable()[slot].Start, expected[slot].Start) << "slot " << slot;
        EXPECT_EQ(IEUnitTable()[slot].Stop, expected[slot].Stop) << "slot " << slot;
    }

    // The processing unit's own start and stop leave the preset images alone.
    IEInitialize();
    // The start creates the preset images. They have to outlive a stop of slot 7 alone, and go
    // only when the whole library is finalized.
    ASSERT_TRUE(IEPresetImages);
    IEProcStop();
    EXPECT_TRUE(IEPresetImages);
    // Brings slot 7 up again, so that IEFinalize stops a unit that is running.
    IEProcStart();
    IEFinalize();
    EXPECT_FALSE(IEPresetImages);
}

TEST(LibraryUnits, TheWiredUnitsSetTheirDefaults) {
    // Static, so the lambda below can count without a capture and still convert to a plain
    // procedure.
    static int fills = 0;
    const TIEUnitProc wiredFill = IEFillAllWordTablesProc;
    IEFillAllWordTablesProc = [] { ++fills; };
    // Values that differ from the defaults, so the checks after the start prove that it wrote them
    // rather than found them there.
    IEGrayWeightRed = 30;
    IEDialogsBackground = 2;
    IEStorageThreshold = 1234;
    IECosineTable.fill(-1);
    IEInitialize();
    EXPECT_EQ(fills, 1);
    // The three weights add up to 100.
    EXPECT_EQ(IEGrayWeightRed, 21);
    EXPECT_EQ(IEGrayWeightGreen, 71);
    EXPECT_EQ(IEGrayWeightBlue, 8);
    EXPECT_EQ(IEDialogsBackground, 0);
    EXPECT_EQ(IEStorageThreshold, -1);
    // The table climbs from 0 through 64 near the middle to 128 at the end; the loop below checks
    // that it never falls in between.
    EXPECT_EQ(IECosineTable[0], 0);
    EXPECT_EQ(IECosineTable[128], 64);
    EXPECT_EQ(IECosineTable[255], 128);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(IECosineTable[i], IECosineTable[i - 1]) << i;
    ASSERT_EQ(IEPredefinedFilters.size(), 9u);
    ASSERT_EQ(IEPredefinedFilterNames.size(), 9u);
    EXPECT_EQ(IEPredefinedFilterNames[4], "High Pass 1");
    EXPECT_EQ(IEPredefinedFilters[8].Divisor, 16);
    EXPECT_EQ(IEPredefinedFilters[3].Values[3], -1);
    IEFinalize();
    EXPECT_TRUE(IEPredefinedFilters.empty());
    // Puts the real filler back, so that later starts fill the word tables again instead of
    // counting.
    IEFillAllWordTablesProc = wiredFill;
}

TEST(WordTable, FallsBackToEnglishExceptUnderTheSystemLanguage) {
    // A start before this test filled the rows.
    IESetLanguageWord(msItalian, 7, "");
    // 145 is the last valid word index, so together with the out-of-range checks on 146 this
    // covers both sides of the upper bound.
    IESetLanguageWord(msFrench, 145, "");
    IESetLanguageWord(msEnglish, 7, "Cancel");
    IESetLanguageWord(msGerman, 7, "Abbrechen");
    IESetLanguageWord(msEnglish, 145, "Last");
    EXPECT_EQ(IEGetLanguageWord(7, msGerman), "Abbrechen");
    EXPECT_EQ(IEGetLanguageWord(7, msItalian), "Cancel"); // empty entry: English
    EXPECT_EQ(IEGetLanguageWord(7, msUser), "Cancel");    // nobody set it
    IESetLanguageWord(msUser, 7, "Stop");
    EXPECT_EQ(IEGetLanguageWord(7, msUser), "Stop");
    EXPECT_EQ(IEGetLanguageWord(145, msFrench), "Last");

    // Outside 22 x 146: ignored when set, "" when read.
    IESetLanguageWord(msEnglish, 146, "beyond");
    IESetLanguageWord(static_cast<TMsgLanguage>(22), 7, "beyond");
    EXPECT_EQ(IEGetLanguageWord(146, msEnglish), "");
    EXPECT_EQ(IEGetLanguageWord(7, static_cast<TMsgLanguage>(22)), "");
    EXPECT_EQ(IEGetLanguageWord(7, static_cast<TMsgLanguage>(255)), "");

    // Candidates in order of precedence: the first one that is set and not empty decides. A null
    // pointer stands for an unset variable.
    struct Case {
        const char *all, *messages, *lang;
        std::string word;
    };
    // German is recognised whatever the country, codeset or modifier. Under msSystem the empty
    // Italian entry comes back as "", whereas asking for msItalian directly gave "Cancel" above.
    for (const Case& c : {
             Case{"de_DE.UTF-8", "it_IT", "it_IT", "Abbrechen"},
             Case{"", "de_AT", "it_IT", "Abbrechen"}, // an empty variable counts as unset
             Case{nullptr, nullptr, "de_CH.UTF-8@euro", "Abbrechen"},
             Case{"it_IT.UTF-8", nullptr, nullptr, ""}, // the Italian entry as it stands
             Case{"zh_HK.UTF-8", nullptr, nullptr, "Cancel"},
             Case{"C", nullptr, nullptr, "Cancel"},
             Case{nullptr, nullptr, nullptr, "Cancel"},
         }) {
        const test::ScopedMessagesLocale locale(c.all, c.messages, c.lang);
        EXPECT_EQ(IEGetLanguageWord(7, msSystem), c.word)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    IESetLanguageWord(msUser, 7, ""); // the row nobody fills stays empty for later tests
}

TEST(WordTable, SystemLanguageFromTheMessagesLocale) {
    struct Case {
        const char* locale;
        TMsgLanguage language;
    };
    // Chinese depends on the country: TW and CN have their own languages, while SG or no country
    // at all gives English. Portuguese is matched even with BR, Swedish needs no country, and
    // unknown names end at English.
    for (const Case& c :
         {Case{"zh_TW.UTF-8", msChineseTraditional}, Case{"zh_CN.GB2312", msChinese},
          Case{"zh_SG", msEnglish}, Case{"zh", msEnglish}, Case{"pt_BR.UTF-8", msPortuguese},
          Case{"fa_IR", msFarsi}, Case{"sv", msSwedish}, Case{"en_GB.UTF-8", msEnglish},
          Case{"POSIX", msEnglish}, Case{"xx_YY", msEnglish}}) {
        const test::ScopedMessagesLocale locale(c.locale, nullptr, nullptr);
        EXPECT_EQ(IESystemLanguage(), c.language) << c.locale;
    }
}
