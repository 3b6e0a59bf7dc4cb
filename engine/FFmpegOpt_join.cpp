// Joining a task's inputs one after another into its one output file.
#include "engine/FFmpegOpt.h"

namespace engine {

// The output open has chosen the streams of input file 0; every further input would get a
// copy of those output streams here. Until that exists a join is refused, so that no output
// silently holds the first input alone.
int TCustomFFmpegOpt::PrepareJoin(TOptionsContext&, int) {
    return FailOutput("Joining several inputs into one output is not available.");
}

} // namespace engine
