// Video hook plug-ins: argument splitting, loading with its result codes, one mapping per
// library whatever the path's spelling, running and releasing. The plug-ins are built by the
// tests' CMake from plugins/invert_plugin.cc.

#include "engine/EngineTestSupport.h"

#include "engine/FrameHook.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace engine;

namespace {

using test::PluginValue;

const std::string kFolder = VANTREL_VHOOK_FOLDER;
const std::string kInvert = test::VideoHookPlugin("libvantrel_vhook_invert.so");

// GoogleTest builds a new fixture for each test, so fLibraries lives exactly as long as the test
// that loads plug-ins.
class VideoHookPlugins : public ::testing::Test {
protected:
    test::TMediaLibraries fLibraries;
};

} // namespace

// One bar anywhere makes bars the only separators, and blanks then stay inside the tokens. Empty
// tokens are dropped in both modes: "lib.so||a|" gives two.
TEST(VideoHookArguments, SplitAtBarWhenPresentElseAtBlanks) {
    const struct {
        const char* Text;
        std::vector<std::string> Tokens;
    } cases[] = {
        {"lib.so a b  c", {"lib.so", "a", "b", "c"}},
        {"lib.so|text with blanks|x", {"lib.so", "text with blanks", "x"}},
        {"lib.so||a|", {"lib.so", "a"}},
        {"lib.so", {"lib.so"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitVideoHookArguments(c.Text), c.Tokens) << c.Text;

    std::string many = "lib.so";
    for (int i = 0; i < 300; ++i)
        many += " a";
    // The text holds 301 tokens, the library name included; those beyond the 254th are dropped.
    EXPECT_EQ(SplitVideoHookArguments(many).size(), 254u);
}

TEST_F(VideoHookPlugins, ResultCodesOfAFailedAdd) {
    const struct {
        std::vector<std::string> Arguments;
        int Result;
    } cases[] = {
        {{}, -2},
        {{kFolder + "/missing.so"}, -1},
        {{kFolder + "/libvantrel_vhook_no_process.so"}, -2},
        {{kFolder + "/libvantrel_vhook_no_configure.so", "arg"}, -2},
        {{kInvert, "fail"}, -22},
    };
    // Compared after all the failed adds: none of them may leave the process in another directory.
    const std::string cwd = std::filesystem::current_path();
    // One list serves all rows, so a failed add must leave nothing behind; the successful add at
    // the end then counts as the first.
    TVideoHookPlugins plugins;
    for (const auto& c : cases) {
        EXPECT_EQ(plugins.Add(c.Arguments), c.Result)
            << (c.Arguments.empty() ? "" : c.Arguments[0]);
        EXPECT_TRUE(plugins.Empty());
    }
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    // Without "Configure" and without further arguments the plug-in is taken.
    EXPECT_EQ(plugins.Add({kFolder + "/libvantrel_vhook_no_configure.so"}), 0);
    EXPECT_EQ(plugins.Count(), 1u);
}

TEST_F(VideoHookPlugins, OneMappingForTwoSpellingsEachUseConfiguredRunAndReleased) {
    // The same file under a different text, so comparing the path strings would not find the
    // match.
    const std::string otherSpelling = kFolder + "/../plugins/./libvantrel_vhook_invert.so";
    {
        TVideoHookPlugins plugins;
        ASSERT_EQ(plugins.Add({kInvert, "first"}), 0);
        ASSERT_EQ(plugins.Add({otherSpelling, "second", "third"}), 0);
        EXPECT_EQ(plugins.Library(0), plugins.Library(1));
        EXPECT_EQ(PluginValue<int>(kInvert, "ConfigureCalls"), 2);
        EXPECT_STREQ(&PluginValue<char>(kInvert, "LastArguments"), "second,third");
        // The count includes the library path itself, which LastArguments leaves out: path, second
        // and third make 3.
        EXPECT_EQ(PluginValue<int>(kInvert, "LastArgc"), 3);

        // Two inverting plug-ins give the picture back; each saw its own context.
        uint8_t y[4 * 2] = {0, 10, 20, 30, 40, 50, 60, 70};
        // YUV420P halves the chroma in both directions, so a 4 by 2 picture has 2 by 1 samples in
        // each chroma plane.
        uint8_t u[2] = {100, 110};
        uint8_t v[2] = {200, 210};
        TFFPicture picture;
        picture.data[0] = y;
        picture.data[1] = u;
        picture.data[2] = v;
        picture.linesize[0] = 4;
        picture.linesize[1] = picture.linesize[2] = 2;
        // The counters live in the library and keep counting across lists, so the run is measured
        // as a difference.
        const int processed = PluginValue<int>(kInvert, "ProcessCalls");
        const int contexts = PluginValue<int>(kInvert, "ContextsSeen");
        plugins.Run(picture, AV_PIX_FMT_YUV420P, 4, 2, 1234567);
        EXPECT_EQ(PluginValue<int>(kInvert, "ProcessCalls"), processed + 2);
        EXPECT_EQ(PluginValue<int>(kInvert, "ContextsSeen"), contexts + 2);
        EXPECT_EQ(PluginValue<int64_t>(kInvert, "LastTime"), 1234567);
        // The second plug-in works on the output of the first: 10 becomes 245 and then 10 again.
        EXPECT_EQ(y[1], 10);
        EXPECT_EQ(u[1], 110);

        // One plug-in inverts.
        TVideoHookPlugins single;
        ASSERT_EQ(single.Add({kInvert}), 0);
        single.Run(picture, AV_PIX_FMT_YUV420P, 4, 2, 0);
        // Inversion is 255 minus the sample: 10 gives 245 here, and 200 gives 55 in the V plane.
        EXPECT_EQ(y[1], 245);
        EXPECT_EQ(v[0], 55);
    }
    // Released with their lists, once per plug-in; the library stays mapped.
    EXPECT_EQ(PluginValue<int>(kInvert, "ReleaseCalls"), 3);
}
