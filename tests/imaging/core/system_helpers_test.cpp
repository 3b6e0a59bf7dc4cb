/*
 * Checks the helpers that deal with folders, temporary file names, widgets, the session, the
 * clipboard and bitmap colour tables, using real files and real Qt objects. Some tests change
 * state of the whole process: one moves the working folder and puts it back, another sets and
 * clears SSH_CONNECTION. They must therefore not run beside other tests in the same process. The
 * clipboard test also depends on which thread makes the call.
 */
#include "imaging/core/hyieutils_system.h"

#include "platform/gui/Bitmap.h"
#include "platform/rtl/Exception.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

using namespace imaging;

TEST(SystemHelpers, ForceDirectoriesMakesEveryMissingFolder) {
    test::TempFolder temp;
    const std::string base = temp.Path();
    const struct {
        std::string path;
        std::string made;
    } cases[] = {
        {base + "/a/b/c", base + "/a/b/c"},
        {base + "/d/e/", base + "/d/e"}, // one trailing slash is ignored
        {base + "/a/b", base + "/a/b"},  // an existing folder is left alone
        {"/", "/"},                      // the root needs nothing
        {"rel/x", base + "/rel/x"},      // relative to the working folder
    };
    // With a null buffer getcwd allocates the result itself, which is why it is freed below.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(base.c_str()), 0);
    for (const auto& c : cases) {
        EXPECT_NO_THROW(IEForceDirectories(c.path)) << c.path;
        // The folder is looked up under its plain absolute name, so the relative case proves it
        // was made below the temporary folder.
        EXPECT_TRUE(IEDirectoryExists(c.made)) << c.path;
    }
    // Goes back before the temporary folder ends its life, so later tests do not start in a folder
    // that is gone.
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    EXPECT_FALSE(IEDirectoryExists(base + "/nothing"));
    EXPECT_FALSE(IEDirectoryExists(""));
}

TEST(SystemHelpers, ForceDirectoriesRefusesAnEmptyPathAndDoesNotReportAFailure) {
    try {
        IEForceDirectories("");
        FAIL() << "no exception";
    } catch (const platform::Exception& error) {
        EXPECT_EQ(error.Message(), "Cannot Create Directory");
    }
    test::TempFolder temp;
    const std::string file = temp.File("plain");
    close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    // No folder can be made beneath a plain file, yet the call returns normally. A caller that
    // needs the folder has to ask IEDirectoryExists afterwards.
    EXPECT_NO_THROW(IEForceDirectories(file + "/sub"));
    EXPECT_FALSE(IEDirectoryExists(file + "/sub"));
}

TEST(SystemHelpers, UniqueTempFileNamesAreFreeAndWellFormed) {
    test::TempFolder temp;
    const std::string folderSlash = temp.Path() + "/";
    // "IMG-", eight upper-case hex digits, ".tmp".
    const auto wellFormed = [](const std::string& file) {
        // The length is 4 + 8 + 4 = 16. The first character from index 4 on that is no upper-case
        // hex digit must be the dot at index 12, so a lower-case digit fails too.
        return file.size() == 16 && file.starts_with("IMG-") && file.ends_with(".tmp") &&
               file.find_first_not_of("0123456789ABCDEF", 4) == 12;
    };
    std::set<std::string> names;
    // With or without a trailing slash the result must start with the folder and a single slash.
    for (const std::string& folder : {temp.Path(), folderSlash}) {
        for (int i = 0; i < 200; ++i) {
            std::string name;
            IEUniqueTempFileName("IMG", folder, name);
            ASSERT_EQ(name.substr(0, folderSlash.size()), folderSlash);
            ASSERT_TRUE(wellFormed(name.substr(folderSlash.size()))) << name;
            // Each name is free: the exclusive create succeeds, and later draws avoid it.
            const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            ASSERT_GE(fd, 0) << name;
            ::close(fd);
            names.insert(name);
        }
    }
    // Two folder spellings with 200 names each. The files stay in place, so a repeated name would
    // already have failed the exclusive create.
    EXPECT_EQ(names.size(), 400u);
}

TEST(SystemHelpers, WindowHandleIsTheFirstWidgetUpTheParents) {
    QWidget form;
    // Locals are destroyed in reverse order, so the children leave before their parent; declared
    // the other way round, the parent would delete objects that live on the stack.
    QObject component(&form);
    QObject grandChild(&component);
    QObject orphan;
    EXPECT_EQ(IEFindWindowHandle(&grandChild), &form);
    EXPECT_EQ(IEFindWindowHandle(&form), &form);
    EXPECT_EQ(IEFindWindowHandle(&orphan), nullptr);
    EXPECT_EQ(IEFindWindowHandle(nullptr), nullptr);
    // Asking a widget for its native id would create the window, so the lookup has to return the
    // widget without doing that.
    EXPECT_FALSE(form.testAttribute(Qt::WA_WState_Created)) << "no native window made";
}

TEST(SystemHelpers, ProcessorSessionAndMouseProbes) {
#if defined(__x86_64__)
    EXPECT_TRUE(IEMMXSupported()); // every x86-64 processor has MMX
#elif !defined(__i386__)
    EXPECT_FALSE(IEMMXSupported());
#endif
    ::unsetenv("SSH_CONNECTION");
    // The variable is cleared first because the tests themselves may be run over SSH.
    EXPECT_FALSE(IEIsRemoteSession());
    ::setenv("SSH_CONNECTION", "10.0.0.2 50000 10.0.0.1 22", 1);
    EXPECT_TRUE(IEIsRemoteSession());
    ::unsetenv("SSH_CONNECTION");
    EXPECT_FALSE(IEIsPrimaryButtonDown());
}

TEST(SystemHelpers, ClipboardOpensOnTheGuiThreadOnlyAndGivesUpAfterTenTries) {
    EXPECT_TRUE(IEOpenClipboardRetry());
    // Starts as true so that the false checked later can only come from the worker.
    bool opened = true;
    std::chrono::steady_clock::duration waited{};
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        opened = IEOpenClipboardRetry();
        waited = std::chrono::steady_clock::now() - start;
    });
    // The worker writes both variables by reference; they may be read only after this join.
    worker.join();
    EXPECT_FALSE(opened);
    // Nine waits of 20 ms make at least 180 ms. There is no upper limit, since a sleep may last
    // longer than asked.
    EXPECT_GE(waited, std::chrono::milliseconds(9 * 20)) << "nine waits between ten tries";
}

TEST(SystemHelpers, GrayColorTableOfPlatformBitmaps) {
    platform::TBitmap indexed(4, 4, platform::pf8bit);
    EXPECT_FALSE(IEHasGrayColorTable(indexed)) << "the default 3-3-2 table";
    IESetGrayColorTable(indexed);
    ASSERT_EQ(indexed.Palette().size(), 256u);
    EXPECT_EQ(indexed.Palette()[200], platform::RGB(200, 200, 200));
    EXPECT_TRUE(IEHasGrayColorTable(indexed));
    std::vector<platform::TColor> almost = indexed.Palette();
    // One channel of the last entry is off by one, which shows that the comparison is exact and
    // runs to the end of the table.
    almost[255] = platform::RGB(255, 255, 254);
    indexed.SetPalette(almost);
    EXPECT_FALSE(IEHasGrayColorTable(indexed));
    // Entry i has to be the gray (i, i, i); two entries that follow this are enough.
    indexed.SetPalette({platform::RGB(0, 0, 0), platform::RGB(1, 1, 1)});
    EXPECT_TRUE(IEHasGrayColorTable(indexed)) << "a short gray table";

    platform::TBitmap direct(4, 4, platform::pf24bit);
    IESetGrayColorTable(direct);
    EXPECT_TRUE(direct.Palette().empty());
    EXPECT_TRUE(IEHasGrayColorTable(direct)) << "no table counts as gray";
    EXPECT_FALSE(IEHasGrayColorTable(platform::TBitmap(4, 4, platform::pf1bit)))
        << "black and white is not the gray of indices 0 and 1";
}
