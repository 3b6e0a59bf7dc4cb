// Filter graphs: simple graphs with the filters that fit the output to its encoder, the audio
// source chain, complex graphs bound to inputs and outputs, and the format choices.
#include "engine/EngineTestSupport.h"
#include "support/TestSupport.h"

#include "engine/FFmpegOpt.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// AddInput opens these as lavfi sources because each holds an "=". One second at ten frames a
// second gives ten 64x48 pictures.
const std::string kVideo = "testsrc=d=1:r=10:s=64x48";
// Half the width and height of kVideo, so that an overlay has a second input smaller than its
// first.
const std::string kSmallVideo = "testsrc=d=1:r=10:s=32x24";
// One expression for each channel, both 0: a second of stereo silence at 8000 Hz, a rate the audio
// test then has to convert.
const std::string kStereo = "aevalsrc=0|0:c=stereo:d=1:s=8000";

// Holds one task, a folder for its outputs and the log lines it causes. A test opens inputs first,
// then an output, and then looks at the graphs the task has built; the table-driven tests replace
// the task for each case.
class FilterGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadMediaLibraries();
        TFFLogger* logger = FFLoggerInstance();
        // The tests search the lines as soon as a call returns and run no event loop, so the log
        // callback must not wait for the main thread.
        logger->SetTriggerEventInMainThread(false);
        logger->SetOnLog(
            [this](TObject*, int, TLogLevel, const std::string& text) { lines.push_back(text); });
    }
    // The logger is shared and outlives the test, while its callback writes into this object. It
    // is detached here, before the members are destroyed, so that a line logged by the task's
    // destructor cannot reach a dead vector.
    void TearDown() override { FFLoggerInstance()->SetOnLog(nullptr); }

    // A lavfi source graph (its text holds "=") or a file.
    void AddInput(const std::string& name, const std::string& options = "") {
        // Built anew from the task's options for each file, so that options parsed for one input
        // are not carried in the context of the next.
        TOptionsContext context(task->Options);
        // A path holding "=" would be taken for a lavfi graph too, so a fixture file must not have
        // one in its name or folder.
        const bool lavfi = name.find('=') != std::string::npos;
        // A failed ASSERT leaves only this helper; the test itself runs on and fails again at its
        // next step.
        ASSERT_GE(task->OpenInputFile(context, lavfi ? "-f lavfi " + options : options, name, ""),
                  0)
            << task->LastErrMsg;
    }
    // Opens an output; a raised failure answers -2 with its text in LastErrMsg.
    int Output(const std::string& options, const std::string& name = "out.mkv") {
        TOptionsContext context(task->Options);
        try {
            // An error that is returned, not raised, passes through unchanged. That is how the
            // tests tell -1, a refusal with an answer, from -2, an exception.
            return task->OpenOutputFile(context, options, false, folder.File(name), "");
        } catch (const FFmpegException&) {
            return -2;
        }
    }
    // Builds and configures the simple graph of output stream index, fed by its source.
    TFilterGraph& SimpleGraph(size_t index) {
        // The index counts output streams. An output fed by a complex graph has SourceIndex -1,
        // which the cast below turns into a huge index that at() refuses, so this helper serves
        // simple graphs alone.
        TOutputStream& ost = *task->OutputStreams.at(index);
        TFilterGraph& graph = task->InitSimpleFilterGraph(
            *task->InputStreams.at(static_cast<size_t>(ost.SourceIndex)), ost);
        // Expects success; a test of a graph that must fail calls InitSimpleFilterGraph and
        // ConfigureFilterGraph itself.
        EXPECT_EQ(task->ConfigureFilterGraph(graph), 0) << ost.AvFilter;
        return graph;
    }
    // Looks a filter up by its instance name, not its type. A miss is recorded as a failure and
    // answers null, so callers check the pointer before they follow its links. The pointer belongs
    // to the graph and must not be used after a reconfiguration, which builds the filters anew.
    static AVFilterContext* Find(const TFilterGraph& graph, const std::string& name) {
        for (unsigned i = 0; i < graph.Graph->nb_filters; ++i) {
            if (name == graph.Graph->filters[i]->name)
                return graph.Graph->filters[i];
        }
        ADD_FAILURE() << "no filter named " << name;
        return nullptr;
    }
    static std::string Option(AVFilterContext* filter, const char* name) {
        uint8_t* value = nullptr;
        // The option sits in the filter's private data, a child object of the context, hence the
        // search among children. A null filter answers "(none)" as an unknown option does.
        if (!filter || FFAVUtil.av_opt_get(filter, name, AV_OPT_SEARCH_CHILDREN, &value) < 0)
            return "(none)";
        std::string text = reinterpret_cast<char*>(value);
        // av_opt_get hands over an allocated string, so it is copied and then freed here.
        FFAVUtil.av_free(value);
        return text;
    }
    // Compares whole lines, so an expected text must end in "\n" exactly when the logged one does.
    bool Logged(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // A pointer so that a test can start over with a fresh task between cases.
    std::unique_ptr<test::TTestTask> task = std::make_unique<test::TTestTask>();
    test::TempFolder folder;
    // Grows over the whole test, also when the task is replaced; a test that must look at later
    // lines alone clears it first.
    std::vector<std::string> lines;
};

} // namespace

TEST_F(FilterGraphTest, VideoSinkScalesAndFormatsForTheEncoder) {
    AddInput(kVideo);
    // Two different sizes, so that the link widths tell the filter the user gave from the scaler
    // added for -s: 64x48 becomes 320x240 and then 640x480.
    ASSERT_EQ(Output("-c:v mpeg4 -vf scale=320:240 -s 640x480"), 0) << task->LastErrMsg;
    TFilterGraph& graph = SimpleGraph(0);
    AVFilterContext* source = Find(graph, "graph 0 input from stream 0:0");
    AVFilterContext* scaler = Find(graph, "scaler for output stream 0:0");
    AVFilterContext* format = Find(graph, "pixel format for output stream 0:0");
    AVFilterContext* sink = Find(graph, "output stream 0:0");
    ASSERT_TRUE(source && scaler && format && sink);
    EXPECT_EQ(graph.Inputs[0]->Filter, source);
    EXPECT_EQ(graph.Outputs[0]->Filter, sink);
    // With a single filter in -vf, its free input and its free output belong to the same filter,
    // so both ends carry its name.
    EXPECT_EQ(graph.Inputs[0]->Name, "scale");
    EXPECT_EQ(graph.Outputs[0]->Name, "scale");
    // The given scale, then the encoder's size, then the encoder's pixel formats.
    EXPECT_EQ(scaler->inputs[0]->w, 320);
    EXPECT_EQ(scaler->outputs[0]->dst, format);
    EXPECT_EQ(format->outputs[0]->dst, sink);
    EXPECT_EQ(sink->inputs[0]->w, 640);
    EXPECT_EQ(sink->inputs[0]->h, 480);
    // testsrc makes RGB pictures and mpeg4 takes yuv420p, so this format on the last link shows
    // that the conversion took place ahead of the sink.
    EXPECT_EQ(sink->inputs[0]->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(Option(format, "pix_fmts"), "yuv420p");
    EXPECT_EQ(graph.Reconfiguration, 1);
    // A reconfiguration builds the same graph anew.
    EXPECT_EQ(task->ConfigureFilterGraph(graph), 0);
    // The sink is looked up again because the pointers found above belonged to the graph just
    // replaced.
    EXPECT_EQ(Find(graph, "output stream 0:0")->inputs[0]->w, 640);
}

TEST_F(FilterGraphTest, AudioSourceChainAndSinkFormats) {
    AddInput(kStereo);
    ASSERT_EQ(
        Output("-vol 512 -async 1 -adrift_threshold 0.5 -ac 1 -ar 22050 -c:a pcm_s16le", "out.wav"),
        0)
        << task->LastErrMsg;
    TFilterGraph& graph = SimpleGraph(0);
    AVFilterContext* source = Find(graph, "graph 0 input from stream 0:0");
    AVFilterContext* volume = Find(graph, "graph 0 volume for input stream 0:0");
    AVFilterContext* resampler = Find(graph, "graph 0 aresample for input stream 0:0");
    AVFilterContext* sink = Find(graph, "output stream 0:0");
    ASSERT_TRUE(source && volume && resampler && sink);
    // Along the chain (conversions the graph inserts aside): source, volume, aresample.
    std::vector<AVFilterContext*> chain;
    // Follows the first output of each filter until one has no outputs, which is the sink.
    for (AVFilterContext* f = source; f->nb_outputs; f = f->outputs[0]->dst) {
        if (f == volume || f == resampler)
            chain.push_back(f);
    }
    // Comparing the whole list checks the order and also that each filter is met exactly once.
    EXPECT_EQ(chain, (std::vector<AVFilterContext*>{volume, resampler}));
    // A -vol of 256 leaves the sound as it is, so 512 becomes 512 / 256 = 2.
    EXPECT_EQ(Option(volume, "volume"), "2.000000");
    EXPECT_EQ(Option(resampler, "first_pts"), "0");
    EXPECT_EQ(Option(resampler, "min_hard_comp"), "0.500000");
    // The source is stereo at 8000 Hz: rate, channel count and sample format at the sink all come
    // from the output's options and encoder.
    EXPECT_EQ(sink->inputs[0]->sample_rate, 22050);
    EXPECT_EQ(sink->inputs[0]->ch_layout.nb_channels, 1);
    EXPECT_EQ(sink->inputs[0]->format, AV_SAMPLE_FMT_S16);
    EXPECT_TRUE(Logged("-vol is forwarded to lavfi similarly to -af volume=2.000000."));
    EXPECT_TRUE(Logged("-async is forwarded to lavfi similarly to -af "
                       "aresample=async=1:min_hard_comp=0.500000:first_pts=0."));
    // Reconfigured, the resampler no longer starts the timestamps at 0.
    lines.clear();
    ASSERT_EQ(task->ConfigureFilterGraph(graph), 0);
    EXPECT_TRUE(Logged("-async is forwarded to lavfi similarly to -af "
                       "aresample=async=1:min_hard_comp=0.500000."));
}

TEST_F(FilterGraphTest, ChannelMapsBecomeAPan) {
    AddInput(kStereo);
    // The first map takes file 0, stream 0, channel 1; the second, -1, asks for a silent channel.
    // Each map makes one output channel, so there are two.
    ASSERT_EQ(Output("-map_channel 0.0.1 -map_channel -1 -c:a pcm_s16le", "out.wav"), 0)
        << task->LastErrMsg;
    TFilterGraph& graph = SimpleGraph(0);
    AVFilterContext* pan = Find(graph, "pan");
    ASSERT_TRUE(pan);
    EXPECT_EQ(pan->outputs[0]->ch_layout.nb_channels, 2);
    // The mask 0x3 has two bits set, front left and front right. Output c0 takes input c1, and the
    // muted c1 is left out of the expression, which makes it silent.
    EXPECT_TRUE(Logged("-map_channel is forwarded to lavfi similarly to -af pan=0x3|c0=c1."));
}

TEST_F(FilterGraphTest, SimpleGraphNeedsOneInputAndOneOutput) {
    AddInput(kVideo);
    // split has one input but two outputs unless told otherwise. Opening the output still
    // succeeds; the pads are counted when the graph is configured.
    ASSERT_EQ(Output("-c:v mpeg4 -vf split"), 0) << task->LastErrMsg;
    TOutputStream& ost = *task->OutputStreams[0];
    TFilterGraph& graph = task->InitSimpleFilterGraph(*task->InputStreams[0], ost);
    EXPECT_EQ(task->ConfigureFilterGraph(graph), AVERROR(EINVAL));
    EXPECT_TRUE(Logged("Simple filtergraph \"split\" does not have exactly one input and "
                       "output.\n"));
}

TEST_F(FilterGraphTest, ComplexGraphsBindInputsAndOutputs) {
    const struct {
        std::vector<std::pair<std::string, std::string>> Inputs; // source, options
        const char* Options;
        // Expected counts over all output streams: those fed by a graph, and those of audio from
        // whatever source.
        size_t VideoFromGraph;
        size_t AudioStreams;
    } kCases[] = {
        {{{kVideo, ""}, {kSmallVideo, ""}}, "-filter_complex [0:v][1:v]overlay", 1, 0},
        {{{kVideo, ""}}, "-filter_complex [0:v]split[a][b] -map [a] -map [b]", 2, 0},
        {{{kVideo, "-filter_complex [0:v]hflip[flipped]"}}, "-map [flipped]", 1, 0},
        // An unlabelled video output takes the place of the automatic video choice only.
        {{{kVideo, ""}, {kStereo, ""}}, "-filter_complex [0:v]hflip", 1, 1},
    };
    for (const auto& c : kCases) {
        task = std::make_unique<test::TTestTask>();
        // In the third case the graph stands among the input's options, so it must still be known
        // when the output maps its label.
        for (const auto& [source, options] : c.Inputs)
            AddInput(source, options);
        ASSERT_EQ(Output(c.Options), 0) << c.Options << ": " << task->LastErrMsg;
        size_t fromGraph = 0, audio = 0;
        for (const auto& ost : task->OutputStreams) {
            // A stream fed by a graph has no source stream, and the link must hold both ways: the
            // stream names its filter output, and that output names this very stream.
            if (ost->Filter && ost->SourceIndex == -1 && ost->Filter->Ost == ost.get())
                ++fromGraph;
            audio += ost->St->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        }
        EXPECT_EQ(fromGraph, c.VideoFromGraph) << c.Options;
        EXPECT_EQ(audio, c.AudioStreams) << c.Options;
        TFilterGraph& graph = *task->FilterGraphs.at(0);
        // Binding a pad must also switch its input stream on, or the graph would wait for frames
        // that are never decoded.
        for (const auto& input : graph.Inputs) {
            EXPECT_EQ(input->Ist->Discard, 0);
            EXPECT_EQ(input->Ist->DecodingNeeded, 1);
        }
        for (const auto& output : graph.Outputs)
            EXPECT_FALSE(output->OutTmp) << c.Options;
        // Configuring the graph checks that each pad is linked and that formats can be agreed on,
        // so success means nothing was left unbound.
        EXPECT_EQ(FFAVFilter.avfilter_graph_config(graph.Graph.get(), nullptr), 0) << c.Options;
    }
}

TEST_F(FilterGraphTest, ComplexGraphErrors) {
    const struct {
        const char* Options;
        int Result;
        const char* Text;
    } kCases[] = {
        {"-filter_complex [5:v]null", -2,
         "Invalid file index 5 in filtergraph description [5:v]null."},
        {"-filter_complex [0:a]anull", -2,
         "Stream specifier \"a\" in filtergraph description [0:a]anull matches no streams."},
        {"-filter_complex overlay", -2,
         "Cannot find a matching stream for unlabeled input pad 1 on filter Parsed_overlay_0"},
        {"-filter_complex [0:v]null -c:v copy", -2,
         "Streamcopy requested for output stream 0:0, which is fed from a complex filtergraph. "
         "Filtering and streamcopy cannot be used together."},
        {"-filter_complex nosuchfilter", -1, "Error configuring filters."},
    };
    for (const auto& c : kCases) {
        // A fresh task keeps the error text and the stream list of one case out of the next. With
        // its single video stream, overlay finds a source for pad 0 and none for pad 1.
        task = std::make_unique<test::TTestTask>();
        AddInput(kVideo);
        EXPECT_EQ(Output(c.Options), c.Result) << c.Options;
        EXPECT_EQ(task->LastErrMsg, c.Text) << c.Options;
        // A failed open must take back the streams it had already added.
        EXPECT_TRUE(task->OutputStreams.empty());
    }
}

TEST_F(FilterGraphTest, AFailedOpenLeavesGraphOutputsFreeToBindAgain) {
    AddInput(kVideo);
    // The label is found, but streamcopy cannot take frames from a graph, so the open is given up.
    ASSERT_EQ(Output("-filter_complex [0:v]hflip[out] -map [out] -c:v copy"), -2);
    TOutputFilter& output = *task->FilterGraphs[0]->Outputs[0];
    // The stream of the failed output is gone; a pointer left here would dangle and also keep the
    // label looking taken.
    EXPECT_EQ(output.Ost, nullptr);
    EXPECT_TRUE(output.OutTmp);
    ASSERT_EQ(Output("-map [out] -c:v mpeg4"), 0) << task->LastErrMsg;
    EXPECT_EQ(output.Ost, task->OutputStreams[0].get());
    EXPECT_EQ(FFAVFilter.avfilter_graph_config(task->FilterGraphs[0]->Graph.get(), nullptr), 0);
    // Bound once, the label is used up.
    EXPECT_EQ(Output("-map [out]", "second.mkv"), -1);
}

TEST_F(FilterGraphTest, SubtitlesGetACanvasOfTheFilesVideoSize) {
    AddInput(test::MediaFixture(test::kMatroskaExtras));
    ASSERT_EQ(Output("-filter_complex [0:s]null[v] -map [v] -c:v mpeg4"), 0) << task->LastErrMsg;
    const TInputStream& subtitle = *task->InputStreams[1];
    // A subtitle stream has no picture size the graph could use, so the blank canvas takes 160x120
    // from the video in the same file.
    EXPECT_EQ(subtitle.Sub2Video.W, 160);
    EXPECT_EQ(subtitle.Sub2Video.H, 120);
    ASSERT_TRUE(subtitle.Sub2Video.Ref);
    EXPECT_EQ(subtitle.Sub2Video.Ref->format, AV_PIX_FMT_BGRA);
    // BGRA keeps four bytes for each pixel, so this is the blue byte of the top left one.
    EXPECT_EQ(subtitle.Sub2Video.Ref->data[0][0], 0);
    EXPECT_TRUE(Logged("sub2video: using 160x120 canvas\n"));
}

TEST_F(FilterGraphTest, FormatChoices) {
    const AVCodec* x264 = FFAVCodec.avcodec_find_encoder_by_name("libx264");
    const AVCodec* flac = FFAVCodec.avcodec_find_encoder_by_name("flac");
    ASSERT_TRUE(x264 && flac);
    EXPECT_EQ(task->ChoosePixelFormat(nullptr, x264, AV_PIX_FMT_YUV422P), AV_PIX_FMT_YUV422P);
    // Without an encoder there is no list to compare with, so the wanted format comes back as it
    // was.
    EXPECT_EQ(task->ChoosePixelFormat(nullptr, nullptr, AV_PIX_FMT_RGB24), AV_PIX_FMT_RGB24);
    const AVPixelFormat chosen = task->ChoosePixelFormat(nullptr, x264, AV_PIX_FMT_PAL8);
    // Which substitute is chosen depends on the formats the library offers, so only the refusal of
    // pal8 is fixed and the log line is built from the answer.
    EXPECT_NE(chosen, AV_PIX_FMT_PAL8);
    EXPECT_TRUE(Logged(std::string("Incompatible pixel format \"pal8\" for codec \"libx264\", "
                                   "auto-selecting format \"") +
                       FFAVUtil.av_get_pix_fmt_name(chosen) + "\"\n"));

    TAVCodecContextPtr context(FFAVCodec.avcodec_alloc_context3(flac));
    context->sample_fmt = AV_SAMPLE_FMT_DBL;
    // Changes the context's sample format in place. FLAC takes 16 and 32-bit integers, so 64-bit
    // floating point samples lose precision and the log must say so.
    task->ChooseSampleFormat(context.get(), flac);
    EXPECT_EQ(context->sample_fmt, AV_SAMPLE_FMT_S16);
    EXPECT_TRUE(Logged("Conversion will not be lossless.\n"));
    EXPECT_TRUE(Logged("Incompatible sample format \"dbl\" for codec \"flac\", auto-selecting "
                       "format \"s16\"\n"));
}
