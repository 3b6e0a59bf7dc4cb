#include <gtest/gtest.h>

#include <QProcess>

#include "app/p_main_engine.h"
#include "support/MediaFixtures.h"

// The answer agrees with the ffmpeg tool's list of encoders, which runs on the same libraries.
TEST(LoadedLibraries, AmrNbEncoderAsTheFfmpegToolSees) {
    EXPECT_FALSE(app::LibrariesHaveAmrNbEncoder()); // nothing loaded yet
    test::LoadMediaLibraries();
    QProcess peer;
    peer.start("ffmpeg", {"-hide_banner", "-encoders"});
    if (!peer.waitForFinished(30000) || peer.exitCode() != 0)
        GTEST_SKIP() << "the ffmpeg tool is not available";
    const bool listed = peer.readAllStandardOutput().contains("amr_nb");
    EXPECT_EQ(app::LibrariesHaveAmrNbEncoder(), listed);
}
