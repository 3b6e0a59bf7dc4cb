#pragma once

// What the benchmarks that run a peer tool share: a scratch folder for the files both sides
// read and write, and a shell command's output.

#include <cstdio>
#include <string>

namespace bench {

// The folder a benchmark keeps its files in, set by its main before the benchmarks run.
inline std::string gFolder;

inline std::string File(const std::string& name) {
    return gFolder + "/" + name;
}

// What a shell command prints on its standard output; "" when it cannot be run.
inline std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

} // namespace bench
