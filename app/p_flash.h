#pragma once

// The splash window: a borderless 380 x 228 picture centred on the screen while the program
// creates its windows.

#include "app/p_forms.h"

namespace platform {
class TImage;
}

namespace app {

class Tflash : public TForm {
public:
    static constexpr int kWidth = 380;
    static constexpr int kHeight = 228;

    Tflash();

    platform::TImage* Image1; // the picture, over the whole client area
};

} // namespace app
