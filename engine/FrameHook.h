#pragma once

// Video hook plug-ins: shared libraries named by the "vhook" option that are called for every
// decoded video picture of a task. A plug-in exports, with the C calling convention:
//
//   int  Configure(void** context, int argc, char** argv, int highIndex); // optional; 0 = ok
//   void Process(void* context, TFFPicture* picture, int pixelFormat, int width, int height,
//                int64_t time);                                          // required
//   void Release(void* context);                                         // optional
//
// argv holds argc texts (argv[0] is the library's file name) followed by a null entry at
// highIndex (= argc); the texts stay valid until Release. picture has the media libraries'
// picture layout (eight plane pointers, then eight line sizes) and is changed in place; time
// is in microseconds.
//
// A library is mapped once per process (however its path is spelled) and never unmapped.
// Threads: a list belongs to one task and is used on one thread at a time; the process-wide
// library table is locked.

#include "engine/FFFormatConverter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

extern "C" {
using TVideoHookConfigure = int (*)(void** context, int argc, char** argv, int highIndex);
using TVideoHookProcess = void (*)(void* context, TFFPicture* picture, int pixelFormat, int width,
                                   int height, int64_t time);
using TVideoHookRelease = void (*)(void* context);
}

// Splits the "vhook" option's text into the plug-in's arguments: at "|" when the text holds
// one (a token may then hold blanks), else at blanks. Empty tokens are skipped; at most 254
// tokens are taken.
std::vector<std::string> SplitVideoHookArguments(const std::string& text);

// One task's plug-ins, called in the order they were added.
class TVideoHookPlugins {
public:
    TVideoHookPlugins() = default;
    // Releases the plug-ins (Release).
    ~TVideoHookPlugins();
    TVideoHookPlugins(const TVideoHookPlugins&) = delete;
    TVideoHookPlugins& operator=(const TVideoHookPlugins&) = delete;

    // Maps the library arguments[0] (when not mapped yet) and adds a plug-in configured with
    // arguments. Answers 0; -1 when the library does not load, -2 without arguments, without
    // "Process", or without "Configure" while there are further arguments; -12 out of memory;
    // -22 when "Configure" fails. A failed plug-in is not added. Each failure is logged.
    int Add(const std::vector<std::string>& arguments);
    // Calls "Process" of every plug-in on the picture, which they may change in place.
    void Run(TFFPicture& picture, int pixelFormat, int width, int height, int64_t time) const;
    // Calls "Release" of every plug-in and empties the list; the libraries stay mapped.
    void Release();

    bool Empty() const { return fEntries.empty(); }
    size_t Count() const { return fEntries.size(); }
    // The mapped library a plug-in came from (one per library, whatever its path's spelling).
    const void* Library(size_t index) const { return fEntries[index]->Library; }

private:
    struct TEntry {
        TVideoHookConfigure Configure = nullptr;
        TVideoHookProcess Process = nullptr;
        TVideoHookRelease Release = nullptr;
        void* Context = nullptr;
        const void* Library = nullptr;
        std::vector<std::string> Arguments; // kept for the plug-in's life
        std::vector<char*> Argv;            // Arguments' texts and a null entry
    };
    std::vector<std::unique_ptr<TEntry>> fEntries;
};

} // namespace engine
