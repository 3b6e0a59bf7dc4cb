#pragma once

// The crop window. It has no image view yet, so no rectangle can be drawn on a frame: its
// selection always reads as empty, and a Mux with "Crop Frame" asks for a cropping area.

#include "app/p_forms.h"
#include "app/p_main_options.h"

class QLabel;
class QPushButton;

namespace app {

class Tsetcrop : public TForm {
public:
    Tsetcrop();

    // The selected rectangle in the frame's pixels, right and bottom inclusive.
    CropSelection Selection() const { return {}; }

    QLabel* Label1;
    QPushButton* Button1; // "OK"
};

} // namespace app
