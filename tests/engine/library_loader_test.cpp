#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/FFEntries.h"
#include "engine/FFLoad.h"
#include "engine/FFSystemLibraries.h"
#include "platform/rtl/Exception.h"
#include "support/TestSupport.h"

using namespace engine;

namespace {

// The files of the seven media-library rows.
const std::vector<std::string> kMediaFiles = {
    "libavcodec.so.59", "libavdevice.so.59",  "libavfilter.so.8", "libavformat.so.59",
    "libavutil.so.57",  "libswresample.so.4", "libswscale.so.6"};

const char* const kFolderVariable = "VANTREL_TEST_LIBRARY_FOLDER";

std::string ChildFolder() {
    const char* folder = std::getenv(kFolderVariable);
    return folder ? folder : "";
}

// The files through which the given library (a copy named by its soname, or the system's file
// with its full version after the soname) is mapped into this process.
std::vector<std::string> MappedPaths(const std::string& fileName) {
    std::vector<std::string> paths;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        const std::string name = std::filesystem::path(path).filename();
        if ((name == fileName || name.rfind(fileName + ".", 0) == 0) &&
            std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

void ExpectNoMediaLibraryMapped() {
    for (const std::string& file : kMediaFiles)
        EXPECT_TRUE(MappedPaths(file).empty()) << file << " is still mapped";
}

void CopySystemLibrary(const test::TempFolder& folder, const std::string& file) {
    std::filesystem::copy_file(std::string(VANTREL_FFMPEG_LIBDIR) + "/" + file, folder.File(file));
}

// Runs the disabled test FFLoadChild.DISABLED_<body> in a fresh process of this binary, with
// the library folder in its environment, and expects it to pass. The child does not check for
// leaks: what the media libraries' dependencies allocate for good is reported as leaked once
// they are unloaded, and can then no longer be told apart by its module.
void RunChild(const std::string& body, const std::string& folder) {
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kFolderVariable, QString::fromStdString(folder));
    environment.insert("ASAN_OPTIONS", "detect_leaks=0:detect_odr_violation=0");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 QString::fromStdString("--gtest_filter=FFLoadChild.DISABLED_" + body)});
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace

TEST(FFLoad, FileNamesAndTheCheckOfASet) {
    TFFLoader loader;
    const std::vector<std::string> expected = {
        "libavcodec.so.59", "libavdevice.so.59",  "libavfilter.so.8", "libavformat.so.59",
        "libavutil.so.57",  "libswresample.so.4", "libswscale.so.6",  "libc.so.6"};
    for (int row = 0; row < kLibraryCount; ++row)
        EXPECT_EQ(loader.GetLibraryFileName(row), expected[row]);

    const struct {
        TLibrarySet set;
        const char* message;
    } checks[] = {{FF_ALL_LIBRARIES, "Library avcodec not loaded."},
                  {0x02, "Library avdevice not loaded."},
                  {0x80, "Library msvcrt not loaded."}};
    for (const auto& check : checks) {
        try {
            loader.CheckLibraries(check.set);
            ADD_FAILURE() << "no exception for set " << int(check.set);
        } catch (const platform::Exception& error) {
            EXPECT_EQ(error.Message(), check.message);
        }
    }
    EXPECT_FALSE(loader.LibrariesLoaded(FF_DECODER_LIBRARIES));
    EXPECT_THROW(loader.LibrariesLoaded(0), platform::Exception);
    EXPECT_THROW(loader.LoadLibraries(0), platform::Exception);
}

// Loads the whole set from the system's libraries, calls through the slots, and loads it again.
TEST(FFLoad, SystemSetLoadsAndItsSlotsWork) {
    ASSERT_NO_THROW(FFLoadSystemLibraries());
    TFFLoader& loader = FFLoader();
    EXPECT_TRUE(loader.LibrariesLoaded(FF_ALL_LIBRARIES));
    EXPECT_NO_THROW(loader.CheckLibraries(FF_ALL_LIBRARIES));

    EXPECT_EQ(FFAVCodec.avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(FFSwScale.swscale_version() >> 16, unsigned(LIBSWSCALE_VERSION_MAJOR));
    const AVCodec* encoder = FFAVCodec.avcodec_find_encoder_by_name("pcm_s16le");
    ASSERT_NE(encoder, nullptr);
    EXPECT_STREQ(FFAVCodec.avcodec_get_name(encoder->id), "pcm_s16le");
    // avdevice's registration makes the "lavfi" input device known.
    EXPECT_NE(FFAVFormat.av_find_input_format("lavfi"), nullptr);
    char text[64];
    FFAVUtil.av_strerror(AVERROR(EINVAL), text, sizeof text);
    EXPECT_STREQ(text, "Invalid argument");

    const auto openBefore = FFAVCodec.avcodec_open2;
    EXPECT_TRUE(loader.LoadLibraries(FF_DECODER_LIBRARIES));
    EXPECT_TRUE(loader.LoadLibraries(FF_ALL_LIBRARIES));
    EXPECT_EQ(FFAVCodec.avcodec_open2, openBefore);
}

// Each of these runs in a process of its own (see RunChild), so that what is mapped can be read
// from /proc/self/maps and libraries can be unloaded without disturbing other tests.

TEST(FFLoadChild, DISABLED_MapsOnlyTheFolderCopies) {
    const std::string folder = ChildFolder();
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath(folder);
    ASSERT_TRUE(loader.LoadLibraries(FF_ALL_LIBRARIES)) << loader.GetLastError();
    for (const std::string& file : kMediaFiles)
        EXPECT_EQ(MappedPaths(file), std::vector<std::string>{folder + "/" + file});
    EXPECT_NE(FFAVFormat.av_find_input_format("lavfi"), nullptr);

    loader.UnloadLibraries(FF_ALL_LIBRARIES);
    ExpectNoMediaLibraryMapped();
    EXPECT_EQ(FFAVCodec.avcodec_open2, nullptr);
    EXPECT_EQ(FFAVUtil.av_malloc, nullptr);
    EXPECT_FALSE(loader.IsLoaded(lrAVUtil));

    // Loading again maps the same copies again.
    ASSERT_TRUE(loader.LoadLibraries(FF_DECODER_LIBRARIES)) << loader.GetLastError();
    EXPECT_EQ(MappedPaths("libavcodec.so.59"),
              std::vector<std::string>{folder + "/libavcodec.so.59"});
}

TEST(FFLoad, MapsOnlyTheFolderCopies) {
    test::TempFolder folder;
    for (const std::string& file : kMediaFiles)
        CopySystemLibrary(folder, file);
    RunChild("MapsOnlyTheFolderCopies", folder.Path());
}

// A library missing from the folder comes from the system; its siblings that are in the folder
// come from there, and no library is mapped twice.
TEST(FFLoadChild, DISABLED_TakesWhatTheFolderLacksFromTheSystem) {
    const std::string folder = ChildFolder();
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath(folder + "/");
    ASSERT_TRUE(loader.LoadLibraries(FF_ALL_LIBRARIES)) << loader.GetLastError();
    EXPECT_EQ(MappedPaths("libavutil.so.57"),
              std::vector<std::string>{folder + "/libavutil.so.57"});
    const std::vector<std::string> codec = MappedPaths("libavcodec.so.59");
    ASSERT_EQ(codec.size(), 1u);
    EXPECT_NE(codec[0].find(VANTREL_FFMPEG_LIBDIR), std::string::npos) << codec[0];
}

TEST(FFLoad, TakesWhatTheFolderLacksFromTheSystem) {
    test::TempFolder folder;
    CopySystemLibrary(folder, "libavutil.so.57");
    RunChild("TakesWhatTheFolderLacksFromTheSystem", folder.Path());
}

// What a failed set load leaves: the error of the first failing row and nothing mapped, loaded
// or resolved of the seven rows (their own dependencies may stay).
TEST(FFLoadChild, DISABLED_FailureUnloadsTheWholeSet) {
    const std::string folder = ChildFolder();
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath(folder);
    ASSERT_FALSE(loader.LoadLibraries(FF_ALL_LIBRARIES));
    // The expected text is left by the parent in the folder.
    std::ifstream expectedFile(folder + "/expected.txt");
    std::string expected((std::istreambuf_iterator<char>(expectedFile)), {});
    EXPECT_EQ(loader.GetLastError().substr(0, expected.size()), expected);
    std::cout << "error: " << loader.GetLastError() << "\n";
    ExpectNoMediaLibraryMapped();
    for (int row = 0; row < kLibraryCount; ++row)
        EXPECT_FALSE(loader.IsLoaded(row)) << row;
    EXPECT_EQ(FFAVUtil.av_malloc, nullptr);
    EXPECT_EQ(FFAVFormat.avformat_open_input, nullptr);
    EXPECT_EQ(FFSwScale.sws_scale, nullptr);
}

TEST(FFLoad, FailuresNameTheirCauseAndUnloadTheWholeSet) {
    const std::string stubs = VANTREL_STUB_FOLDER;
    const struct {
        const char* name;
        // Copies of the system's libraries, the garbage file, the stub folder to copy from.
        std::vector<std::string> copies;
        const char* garbage;
        const char* stub;
        // The error text after "<folder>/"; the dlerror text that follows is not compared.
        std::string expected;
    } cases[] = {
        {"garbage named like a library",
         {},
         "libavcodec.so.59",
         nullptr,
         "libavcodec.so.59 error: {folder}/libavcodec.so.59: "},
        {"a later row fails", kMediaFiles, "libswscale.so.6", nullptr,
         "libswscale.so.6 error: {folder}/libswscale.so.6: "},
        {"missing entry point",
         {},
         nullptr,
         "missing-entry",
         "Load function avcodec_open2@libavcodec.so.59 error: {folder}/libavcodec.so.59: "
         "undefined symbol: avcodec_open2"},
        {"wrong major version",
         {},
         nullptr,
         "old-version",
         "libavcodec.so.59 error: version 58.1.2 found, major version 59 needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        for (const std::string& file : c.copies)
            if (!c.garbage || file != c.garbage)
                CopySystemLibrary(folder, file);
        if (c.garbage)
            std::ofstream(folder.File(c.garbage)) << "not a library";
        if (c.stub)
            std::filesystem::copy_file(stubs + "/" + c.stub + "/libavcodec.so.59",
                                       folder.File("libavcodec.so.59"));
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("{folder}")) != std::string::npos;)
            expected.replace(at, 8, folder.Path());
        if (expected.rfind("Load function", 0) != 0)
            expected = "Load library " + folder.Path() + "/" + expected;
        std::ofstream(folder.File("expected.txt")) << expected;
        RunChild("FailureUnloadsTheWholeSet", folder.Path());
    }
}
