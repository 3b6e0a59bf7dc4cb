#pragma once

// The about box, shown modally from the Help menu.

#include "app/p_forms.h"

class QPushButton;

namespace app {

class Tabout : public TForm {
public:
    Tabout();

    QPushButton* Button1; // "OK", the default button
};

} // namespace app
