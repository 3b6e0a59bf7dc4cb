#pragma once

// One offscreen application with a small shown view, made on first use, for the fuzz targets
// that feed a view.
#include "imaging/view/zazodedvect.h"
#include "imaging/view/zazodedview.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>

namespace fuzz {

struct ViewScene {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QWidget> parent;
    imaging::TZazodEdView* view = nullptr;

    ViewScene() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "fuzz_view";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        parent = std::make_unique<QWidget>();
        view = new imaging::TZazodEdView(parent.get());
        view->SetScrollBars(imaging::ssNone);
        view->resize(64, 48);
        parent->show();
    }
};

// The view of the one scene.
inline imaging::TZazodEdView& SceneView() {
    static ViewScene scene;
    return *scene.view;
}

// A vector view beside the scene's view, made on first use.
inline imaging::TZazodEdVect& SceneVect() {
    static imaging::TZazodEdVect* vect = [] {
        auto* made = new imaging::TZazodEdVect(SceneView().parentWidget());
        made->SetScrollBars(imaging::ssNone);
        made->resize(64, 48);
        made->show();
        return made;
    }();
    return *vect;
}

} // namespace fuzz
