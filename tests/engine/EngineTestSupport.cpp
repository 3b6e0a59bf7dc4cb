/*
 * Gives engine tests their inputs and a view into loaded plug-ins: paths, exported symbols,
 * reference texts and small generated media files. The two writers return the path they were
 * given, so a call can stand where a file name is expected.
 */
#include "engine/EngineTestSupport.h"

#include "engine/FFLoad.h"

#include <cstdint>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>

namespace test {

std::string VideoHookPlugin(const std::string& fileName) {
    return std::string(VANTREL_VHOOK_FOLDER) + "/" + fileName;
}

void* PluginSymbol(const std::string& library, const char* name) {
    // RTLD_NOLOAD finds only a library that is already mapped, so the symbol belongs to the
    // running copy. The dlclose below drops just this extra reference; the returned pointer holds
    // while someone else keeps the library loaded.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << library;
    void* value = handle ? ::dlsym(handle, name) : nullptr;
    if (handle)
        ::dlclose(handle);
    EXPECT_NE(value, nullptr) << name;
    return value;
}

std::map<std::string, std::vector<std::string>> ReferencePieces(const std::string& name) {
    std::map<std::string, std::vector<std::string>> sections;
    const std::string path = std::string(VANTREL_FFMPEG_REF) + "/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
        } else if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
            std::string piece;
            for (size_t i = 1; i + 1 < line.size(); ++i) {
                // The bound keeps the closing quote out of an escape: a backslash right before it
                // is taken literally.
                if (line[i] == '\\' && i + 2 < line.size()) {
                    const char escaped = line[++i];
                    piece += escaped == 'r' ? '\r' : escaped == 'n' ? '\n' : escaped;
                } else {
                    piece += line[i];
                }
            }
            sections[section].push_back(piece);
        } else {
            // A stray line fails the test, but reading goes on.
            EXPECT_TRUE(line.empty() || line.front() == '#') << path << ": " << line;
        }
    }
    return sections;
}

std::string WriteY4m(const std::string& path, const char* rate, int frames) {
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W16 H16 F" << rate << " Ip A1:1 C420jpeg\n";
    // 384 bytes: 256 of luma, then two 8x8 chroma planes of 64, all at mid level.
    const std::string frame(16 * 16 * 3 / 2, '\x80');
    for (int i = 0; i < frames; ++i)
        out << "FRAME\n" << frame;
    return path;
}

namespace {
// Writes the low bytes first, as WAV needs: 44100 (0xAC44) in 2 bytes becomes 44 AC.
void Put(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>(value >> (8 * i)));
}
} // namespace

std::string WriteWav(const std::string& path, int sampleRate, int channels, int samples) {
    std::ofstream out(path, std::ios::binary);
    // samples counts per channel, at 2 bytes each.
    const uint32_t dataSize = static_cast<uint32_t>(samples * channels * 2);
    out << "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. 1000 mono samples give 2036.
    Put(out, 36 + dataSize, 4);
    out << "WAVEfmt ";
    Put(out, 16, 4);
    Put(out, 1, 2); // PCM
    Put(out, channels, 2);
    Put(out, sampleRate, 4);
    Put(out, sampleRate * channels * 2, 4);
    Put(out, channels * 2, 2);
    Put(out, 16, 2);
    out << "data";
    Put(out, dataSize, 4);
    out << std::string(dataSize, '\0');
    return path;
}

} // namespace test
