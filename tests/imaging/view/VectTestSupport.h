/*
 * A fixture that keeps the library initialized around each test and makes vector views on request.
 * The views share one parent widget, created with the first of them and never shown here. Both the
 * fixture and the Qt parent could delete a view, so teardown order matters.
 */
#pragma once

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ielibrary.h"
#include "imaging/view/zazodedvect.h"

namespace test {

// Vector views inside a parent window, with the library up.
class VectTest : public testing::Test {
protected:
    void SetUp() override { imaging::IEInitialize(); }
    void TearDown() override {
        // Views go first: a deleted child leaves its parent's list, while a parent deleted first
        // would free views that fViews still owns.
        fViews.clear();
        fParent.reset();
        imaging::IEFinalize();
    }
    imaging::TZazodEdVect& MakeVect(int Width = 200, int Height = 150) {
        if (!fParent)
            fParent = std::make_unique<QWidget>();
        // The vector holds pointers, so references from earlier calls survive its growth.
        fViews.push_back(std::make_unique<imaging::TZazodEdVect>(fParent.get()));
        imaging::TZazodEdVect& view = *fViews.back();
        view.SetScrollBars(imaging::ssNone);
        view.resize(Width + 4, Height + 4);
        view.GetImageBitmap()->Allocate(Width, Height, imaging::ie24RGB);
        view.Update();
        return view;
    }
    // A 24-bit picture filled with one colour (blue, green, red bytes from Seed).
    static std::unique_ptr<imaging::TIEBitmap> Picture(int Width, int Height, uint8_t Seed) {
        auto bitmap = std::make_unique<imaging::TIEBitmap>(Width, Height, imaging::ie24RGB);
        for (int y = 0; y < Height; ++y) {
            uint8_t* row = bitmap->GetScanline(y);
            // Here x counts bytes, not pixels, and sums wrap at 256: with Seed 10, pixel (1, 2)
            // holds 15, 16, 17.
            for (int x = 0; x < Width * 3; ++x)
                row[x] = uint8_t(Seed + x + y);
        }
        return bitmap;
    }

    std::unique_ptr<QWidget> fParent;
    std::vector<std::unique_ptr<imaging::TZazodEdVect>> fViews;
};

} // namespace test
