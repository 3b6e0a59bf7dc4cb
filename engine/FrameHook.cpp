/*
 * Turns an option text into arguments, maps the library they name first, looks up its entry points
 * and keeps the configured plug-in in a task's list, which is then run on pictures and finally
 * released. Mapped libraries sit in one locked table shared by the process, while the entries with
 * their contexts and argument texts belong to a single list. For an entry, Configure comes before
 * the first Process call, and Release ends the use of its context.
 */
#include "engine/FrameHook.h"

#include "platform/sys/DynamicLibrary.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <new>

namespace engine {

namespace {

constexpr size_t kMaxVideoHookArguments = 254;

// The mapped plug-in libraries of the process, by canonical path (by the name as given for a
// name without a folder, which the system's search resolves).
class TLibraryTable {
public:
    // The mapped library, mapping it on first use; nullptr with error set when it fails.
    platform::DynamicLibrary* Find(const std::string& fileName, std::string& error) {
        const std::string key = Key(fileName);
        // Held across Load as well, so two tasks asking for the same new library cannot both map
        // it.
        std::lock_guard guard(fLock);
        auto found = fLibraries.find(key);
        if (found != fLibraries.end())
            return found->second.get();
        auto library = std::make_unique<platform::DynamicLibrary>();
        // A library that fails to load is not stored, so a later request tries again.
        if (!library->Load(key)) {
            error = library->Error();
            return nullptr;
        }
        return fLibraries.emplace(key, std::move(library)).first->second.get();
    }

private:
    static std::string Key(const std::string& fileName) {
        if (fileName.find('/') == std::string::npos)
            return fileName;
        std::error_code failure;
        const std::filesystem::path canonical = std::filesystem::canonical(fileName, failure);
        // A path that cannot be resolved goes on unchanged, which leaves reporting the error to
        // Load.
        return failure ? fileName : canonical.string();
    }

    std::mutex fLock;
    std::map<std::string, std::unique_ptr<platform::DynamicLibrary>> fLibraries;
};

TLibraryTable& Libraries() {
    static TLibraryTable table;
    return table;
}

} // namespace

std::vector<std::string> SplitVideoHookArguments(const std::string& text) {
    // "lib.so|a b||c" gives "lib.so", "a b" and "c"; without a "|", "lib.so a b" gives three
    // tokens.
    const char separator = text.find('|') != std::string::npos ? '|' : ' ';
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= text.size() && tokens.size() < kMaxVideoHookArguments) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
        // After the last token start becomes size + 1, which ends the loop; an empty text ends the
        // same way with no tokens.
        start = end + 1;
    }
    return tokens;
}

TVideoHookPlugins::~TVideoHookPlugins() {
    Release();
}

int TVideoHookPlugins::Add(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return -2;
    const std::string& fileName = arguments[0];
    std::string error;
    platform::DynamicLibrary* library = Libraries().Find(fileName, error);
    if (!library) {
        FFAVUtil.av_log(nullptr, AV_LOG_ERROR, "%s\n", error.c_str());
        return -1;
    }
    std::unique_ptr<TEntry> entry;
    try {
        entry = std::make_unique<TEntry>();
        entry->Arguments = arguments;
        // Argv points into the entry's own strings, so Arguments must not change from here on. The
        // entry lives on the heap and keeps its address when the list grows.
        for (std::string& argument : entry->Arguments)
            entry->Argv.push_back(argument.data());
        entry->Argv.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return -12;
    }
    entry->Library = library;
    entry->Configure = reinterpret_cast<TVideoHookConfigure>(library->Symbol("Configure"));
    entry->Process = reinterpret_cast<TVideoHookProcess>(library->Symbol("Process"));
    entry->Release = reinterpret_cast<TVideoHookRelease>(library->Symbol("Release"));
    if (!entry->Process) {
        FFAVUtil.av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n",
                        fileName.c_str());
        return -2;
    }
    // Arguments could not be handed over without Configure; a library named alone is accepted and
    // runs with a null context.
    if (!entry->Configure && arguments.size() > 1) {
        FFAVUtil.av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n",
                        fileName.c_str());
        return -2;
    }
    // The null entry is not counted: for "lib.so" and "3", argc is 2 and argv[2] is null.
    const int argc = static_cast<int>(arguments.size());
    if (entry->Configure &&
        entry->Configure(&entry->Context, argc, entry->Argv.data(), argc) != 0) {
        FFAVUtil.av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", fileName.c_str());
        return -22;
    }
    fEntries.push_back(std::move(entry));
    return 0;
}

void TVideoHookPlugins::Run(TFFPicture& picture, int pixelFormat, int width, int height,
                            int64_t time) const {
    for (const auto& entry : fEntries)
        entry->Process(entry->Context, &picture, pixelFormat, width, height, time);
}

void TVideoHookPlugins::Release() {
    // Release runs before the entries go, because a plug-in may still use its argument texts
    // there.
    for (const auto& entry : fEntries) {
        if (entry->Release)
            entry->Release(entry->Context);
    }
    fEntries.clear();
}

} // namespace engine
