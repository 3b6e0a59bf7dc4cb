#pragma once

// The transform window: flips and quarter turns that the mux pass applies to the picture.
// Its check boxes keep their state between showings.

#include "app/p_forms.h"

class QCheckBox;
class QPushButton;

namespace app {

class Teffects : public TForm {
public:
    Teffects();

    QCheckBox* ck_hflip;      // "Flip Horizontal"
    QCheckBox* ck_vflip;      // "Flip Vertical"
    QCheckBox* ck_transpose1; // "Rotate CW"
    QCheckBox* ck_transpose2; // "Rotate CCW"
    QPushButton* Button1;     // "OK"
};

} // namespace app
