#include "app/p_main_engine.h"

#include "engine/FFEntries.h"

namespace app {

bool LibrariesHaveAmrNbEncoder() {
    const auto findEncoder = engine::FFAVCodec.avcodec_find_encoder;
    return findEncoder && findEncoder(AV_CODEC_ID_AMR_NB) != nullptr;
}

} // namespace app
