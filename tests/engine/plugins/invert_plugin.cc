// A video hook plug-in for the tests: inverts the picture (every plane of a planar YUV 4:2:0
// picture, the first width bytes of each row of plane 0 otherwise) and counts its calls.
// Built three ways: whole, without "Process" (NO_PROCESS) and without "Configure"
// (NO_CONFIGURE). Configure fails when its first own argument is "fail".
#include <cstdint>
#include <cstring>

namespace {

struct Picture {
    uint8_t* data[8];
    int linesize[8];
};

constexpr int kYuv420p = 0; // AV_PIX_FMT_YUV420P

void Invert(uint8_t* plane, int stride, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            plane[y * stride + x] = uint8_t(255 - plane[y * stride + x]);
}

int gContext = 0; // the address is the context Configure hands out

} // namespace

extern "C" {

int ConfigureCalls = 0;
int ProcessCalls = 0;
int ReleaseCalls = 0;
int LastArgc = 0;
char LastArguments[256] = ""; // argv[1..] joined with ","
int64_t LastTime = 0;
int ContextsSeen = 0; // Process calls that got the context Configure handed out

#ifndef NO_CONFIGURE
int Configure(void** context, int argc, char** argv, int highIndex) {
    ++ConfigureCalls;
    LastArgc = argc;
    LastArguments[0] = 0;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (i > 1)
            std::strncat(LastArguments, ",", sizeof LastArguments - std::strlen(LastArguments) - 1);
        std::strncat(LastArguments, argv[i], sizeof LastArguments - std::strlen(LastArguments) - 1);
    }
    if (highIndex != argc || argv[argc] != nullptr)
        return 1;
    *context = &gContext;
    return argc > 1 && std::strcmp(argv[1], "fail") == 0 ? 1 : 0;
}
#endif

#ifndef NO_PROCESS
void Process(void* context, Picture* picture, int pixelFormat, int width, int height,
             int64_t time) {
    ++ProcessCalls;
    if (context == &gContext)
        ++ContextsSeen;
    LastTime = time;
    Invert(picture->data[0], picture->linesize[0], width, height);
    if (pixelFormat == kYuv420p) {
        Invert(picture->data[1], picture->linesize[1], (width + 1) / 2, (height + 1) / 2);
        Invert(picture->data[2], picture->linesize[2], (width + 1) / 2, (height + 1) / 2);
    }
}
#endif

void Release(void*) {
    ++ReleaseCalls;
}
}
