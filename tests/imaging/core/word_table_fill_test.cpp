/*
 * Checks the built-in word table of the dialogs through its public lookup, for completeness,
 * spelling and script. The fixture starts the library before each test, which fills the table, and
 * stops it afterwards. The table is shared by the whole process and outlives a stop, so a test
 * that changes words depends on the next start or on its own clean-up to leave the other tests
 * undisturbed. Texts are UTF-8, and a small decoder turns them into code points where single
 * characters matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imaging/core/hyiedefs.h"
#include "imaging/core/ielibrary.h"
#include "imaging/core/iewordtable_fill.h"

using namespace imaging;

namespace {

// The filled rows: every language from English to Korean.
std::vector<TMsgLanguage> FilledRows() {
    // Walks the enum by number, so the languages between msEnglish and msKorean must stay
    // consecutive. The user row is checked separately by the tests.
    std::vector<TMsgLanguage> rows;
    for (int row = msEnglish; row <= msKorean; ++row)
        rows.push_back(TMsgLanguage(row));
    return rows;
}

// The code points of a UTF-8 text; an invalid sequence yields 0xFFFD.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size();) {
        // The cast is needed because plain char may be signed, and a lead byte such as 0xE9 would
        // then compare as negative.
        const auto lead = static_cast<unsigned char>(text[i]);
        // Counts the continuation bytes that the lead byte announces. A byte from 0x80 to 0xBF
        // cannot start a character and gives -1.
        const int extra = lead < 0x80    ? 0
                          : lead >= 0xF0 ? 3
                          : lead >= 0xE0 ? 2
                          : lead >= 0xC0 ? 1
                                         : -1;
        // A stray continuation byte or a sequence cut off by the end of the text gives one 0xFFFD.
        // Moving on by a single byte lets decoding resume at the next valid lead.
        if (extra < 0 || i + extra >= text.size()) {
            points.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
        // further bytes. For E9 A2 84 the value goes from 9 to 0x262 to 0x9884.
        char32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(point);
        i += extra + 1;
    }
    return points;
}

// Reads the table as the library's first start leaves it.
class FilledWordTable : public ::testing::Test {
protected:
    // Starting the library fills the built-in words, so each test begins with them even if an
    // earlier one overwrote some.
    void SetUp() override { IEInitialize(); }
    void TearDown() override { IEFinalize(); }
};

TEST_F(FilledWordTable, EveryFilledRowIsCompleteButPolishRate) {
    // Goes through the lookup rather than the raw table, so it sees what a dialog would get,
    // fallback to English included.
    for (TMsgLanguage row : FilledRows())
        for (int word = 0; word < kIEWordCount; ++word) {
            const std::string text = IEGetLanguageWord(static_cast<uint8_t>(word), row);
            EXPECT_FALSE(text.empty()) << int(row) << " " << word;
            // The dialogs add colons, accelerators and spacing themselves.
            EXPECT_EQ(text.find_first_of(":&"), std::string::npos) << int(row) << " " << word;
            EXPECT_NE(text.front(), ' ') << int(row) << " " << word;
            EXPECT_NE(text.back(), ' ') << int(row) << " " << word;
            for (char32_t point : CodePoints(text))
                EXPECT_NE(point, 0xFFFDu) << int(row) << " " << word;
        }
    // Polish has no word 123 of its own: the lookup answers English.
    EXPECT_EQ(IEGetLanguageWord(123, msPolish), "Rate");
    // Nobody fills the user row: every word reads English.
    for (int word = 0; word < kIEWordCount; ++word)
        EXPECT_EQ(IEGetLanguageWord(static_cast<uint8_t>(word), msUser),
                  IEGetLanguageWord(static_cast<uint8_t>(word), msEnglish))
            << word;
}

TEST_F(FilledWordTable, TellingEntries) {
    struct Entry {
        uint8_t word;
        TMsgLanguage language;
        const char* text;
    };
    // Spot checks that catch shifted or swapped entries, which the completeness test cannot
    // notice. Words 11 and 103 are separate entries with the same English text.
    const Entry entries[] = {
        {0, msEnglish, "Preview"},
        {3, msEnglish, "OK"},
        {11, msEnglish, "Value"},
        {103, msEnglish, "Value"},
        {37, msEnglish, "Parameters Preview"},
        {55, msEnglish, "of"},
        {123, msEnglish, "Rate"},
        {127, msEnglish, "Mem"},
        {145, msEnglish, "Fit"},
        {128, msEnglish, "Automatically updates your preview with the changes you have selected"},
        {0, msDutch, "Voorbeeld"},
        {2, msDutch, "Resultaat"},
        {4, msDutch, "Annuleren"},
        {5, msDutch, "Voorbeeld op slot"},
        {37, msDutch, "Parameters Voorbeeld"},
        {47, msDutch, "Inpakken"},
        {120, msDutch, "Toepassen"},
        {0, msChinese, "预览"},
        {2, msChinese, "效果图"},
        {4, msChinese, "取消"},
        {5, msChinese, "锁定预览"},
        {37, msChinese, "参数预览"},
        {47, msChinese, "压缩"},
        {120, msChinese, "应用"},
        {123, msChinese, "比率"},
        {0, msChineseTraditional, "預覽"},
        {2, msChineseTraditional, "效果圖"},
        {4, msChineseTraditional, "取消"},
        {5, msChineseTraditional, "鎖定預覽"},
        {37, msChineseTraditional, "參數預覽"},
        {47, msChineseTraditional, "壓縮"},
        {120, msChineseTraditional, "應用"},
        {123, msChineseTraditional, "比率"},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(IEGetLanguageWord(e.word, e.language), e.text)
            << int(e.language) << " " << int(e.word);

    // These languages use the English word too, so the expected text is the same as the one Polish
    // gets through the fallback.
    for (TMsgLanguage row : {msGerman, msSpanish, msFrench, msPortuguese, msGreek, msDutch})
        EXPECT_EQ(IEGetLanguageWord(123, row), "Rate") << int(row);
    // Names and units every language keeps.
    for (TMsgLanguage row : FilledRows())
        for (auto [word, text] : {std::pair<uint8_t, const char*>{125, "Video for Windows"},
                                  {133, "HSV"},
                                  {134, "HSL"},
                                  {135, "RGB"},
                                  {136, "FFT"},
                                  {143, "dpi"},
                                  {144, "KB"}})
            EXPECT_EQ(IEGetLanguageWord(word, row), text) << int(row) << " " << int(word);
}

// Checks that words 0 to 5 are written in the script of their language. A missing word would come
// back in English, and its Latin letters would fall outside the ranges, as would the 0xFFFD of a
// broken sequence.
TEST_F(FilledWordTable, DialogWordsUseEachLanguagesScript) {
    struct Script {
        TMsgLanguage language;
        std::vector<std::pair<char32_t, char32_t>> ranges;
    };
    // A language may need several ranges: Japanese mixes kana with Chinese characters, and Farsi
    // uses the zero-width non-joiner U+200C inside words.
    const Script scripts[] = {
        {msGreek, {{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}},
        {msRussian, {{0x0400, 0x04FF}}},
        {msJapanese, {{0x3040, 0x30FF}, {0x4E00, 0x9FFF}}},
        {msFarsi, {{0x0600, 0x06FF}, {0x200C, 0x200C}}},
        {msChinese, {{0x4E00, 0x9FFF}}},
        {msChineseTraditional, {{0x4E00, 0x9FFF}}},
        {msKorean, {{0xAC00, 0xD7AF}}},
    };
    for (const Script& script : scripts)
        for (uint8_t word = 0; word <= 5; ++word)
            for (char32_t point : CodePoints(IEGetLanguageWord(word, script.language))) {
                // A space is accepted in any script, since a text may consist of several words.
                bool inScript = point == U' ';
                for (auto [first, last] : script.ranges)
                    inScript = inScript || (point >= first && point <= last);
                EXPECT_TRUE(inScript) << int(script.language) << " " << int(word) << " U+"
                                      << std::hex << uint32_t(point);
            }
}

// A refill overwrites a caller's change to a built-in word, and it leaves Polish word 123 to the
// English fallback.
TEST_F(FilledWordTable, RefillingRestoresTheTexts) {
    IESetLanguageWord(msGerman, 4, "changed");
    IEFillAllWordTables();
    EXPECT_EQ(IEGetLanguageWord(4, msGerman), "Abbrechen");
    EXPECT_EQ(IEGetLanguageWord(123, msPolish), "Rate");
}

// The table outlives the library's stop: a caller's words are there after the next start,
// which fills the built-in words again.
TEST_F(FilledWordTable, CallersWordsSurviveTheLibrarysStopAndStart) {
    IESetLanguageWord(msUser, 0, "user word");
    IESetLanguageWord(msGerman, 4, "changed");
    // Stops the library in the middle of the test. The start further down pairs with the stop in
    // TearDown, so starts and stops stay balanced.
    IEFinalize();
    EXPECT_EQ(IEGetLanguageWord(0, msEnglish), "Preview");
    EXPECT_EQ(IEGetLanguageWord(0, msUser), "user word");
    IEInitialize();
    EXPECT_EQ(IEGetLanguageWord(0, msUser), "user word");
    // The change to a German word is lost because the start writes that row again, while the user
    // row keeps its word.
    EXPECT_EQ(IEGetLanguageWord(4, msGerman), "Abbrechen");
    IESetLanguageWord(msUser, 0, ""); // the row nobody fills stays empty for later tests
}

} // namespace
