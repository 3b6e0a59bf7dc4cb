// The preview window: sized by the first frame, captioned with each frame's time, drawn with
// the newest frame, answering false once closed; the task's thread never waits for it.

#include "engine/FFEntries.h"
#include "engine/Previewer.h"
#include "platform/gui/ToolWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <thread>

using namespace engine;

namespace {

QImage Filled(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QRgb PixelShown(QWidget* window, int x, int y) {
    return window->grab().toImage().pixel(x, y) & 0xFFFFFF;
}

} // namespace

TEST(Previewer, SizedByTheFirstFrameCaptionedByTimeAndFalseOnceClosed) {
    TPreviewer previewer;
    QImage first = Filled(40, 30, qRgb(255, 0, 0));
    std::thread worker([&] { EXPECT_TRUE(previewer.ShowFrame(first, 1, 3723004000)); });
    worker.join();
    first.fill(qRgb(0, 0, 255)); // the previewer shows its own copy
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return previewer.Window(); }));
    QWidget* window = QApplication::topLevelWidgets().last();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->size(), QSize(40, 30));
    EXPECT_EQ(window->windowTitle(), "01:02:03.009");
    EXPECT_EQ(PixelShown(window, 5, 5), 0xFF0000u);

    // A larger frame without a time: drawn at the top-left corner, the size kept.
    EXPECT_TRUE(previewer.ShowFrame(Filled(80, 60, qRgb(0, 255, 0)), 2, AV_NOPTS_VALUE));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return window->windowTitle() == "N/A"; }));
    EXPECT_EQ(window->size(), QSize(40, 30));
    EXPECT_EQ(PixelShown(window, 39, 29), 0x00FF00u);

    window->close();
    EXPECT_TRUE(previewer.Closed());
    EXPECT_FALSE(previewer.ShowFrame(first, 3, 0));
    QApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), "N/A");
}

TEST(Previewer, NeverWaitsForTheGuiThreadAndFreesItsWindowThere) {
    auto previewer = std::make_unique<TPreviewer>();
    ASSERT_TRUE(previewer->ShowFrame(Filled(8, 8, 0), 1, 0));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return previewer->Window(); }));
    const int windows = int(QApplication::topLevelWidgets().size());
    // Frames and the destruction come from a worker while the GUI thread serves nothing.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            previewer->ShowFrame(Filled(8, 8, qRgb(i, i, i)), i, i);
        previewer.reset();
    });
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windows - 1);
}
