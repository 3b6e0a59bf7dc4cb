/*
 * Checks a view created without a parent: its starting values, zero resolutions being ignored, and
 * who hears its events. Listeners append their name and the event number to one list, so a single
 * comparison covers order, removal and destruction.
 */
#include <gtest/gtest.h>

#include "imaging/view/ieview.h"

#include <memory>
#include <string>
#include <vector>

using namespace imaging;

TEST(ViewBase, DefaultsAndResolution) {
    TIEView view;
    EXPECT_EQ(view.ResolutionX(), 300);
    EXPECT_EQ(view.ResolutionY(), 300);
    EXPECT_EQ(view.Background(), platform::clBtnFace);
    EXPECT_EQ(view.GetImageBitmap(), nullptr);
    view.SetResolution(96, 0);
    EXPECT_EQ(view.ResolutionX(), 96);
    EXPECT_EQ(view.ResolutionY(), 300); // 0 keeps the old value
    view.SetResolutionX(0);
    EXPECT_EQ(view.ResolutionX(), 96);
}

TEST(ViewBase, ListenersHearChangesInOrderAndTheEnd) {
    std::vector<std::string> heard;
    auto view = std::make_unique<TIEView>();
    const auto listen = [&](const std::string& name) {
        return view->AddListener([&heard, name](TIEView*, int32_t event) {
            heard.push_back(name + std::to_string(event));
        });
    };
    const int32_t a = listen("a");
    listen("b");
    const int32_t self = view->AddListener([&](TIEView* v, int32_t event) {
        heard.push_back("self" + std::to_string(event));
        v->RemoveListener(2); // removes itself while being called
    });
    EXPECT_EQ(self, 2);
    view->NotifyListeners();
    view->NotifyListeners();
    view->RemoveListener(a);
    view->RemoveListener(-1);
    view->RemoveListener(77);
    view.reset();
    // NotifyListeners sends event 0 and destruction sends 1. The second round lacks "self", which
    // removed itself, and only b is left to hear the end; removing unknown handles changed
    // nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"a0", "b0", "self0", "a0", "b0", "b1"}));
}
