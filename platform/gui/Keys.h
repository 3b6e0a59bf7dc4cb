#pragma once

#include <cstdint>

// The system's key codes, which key handlers of the controls receive in place of Qt's keys.
namespace platform {

constexpr int32_t VK_BACK = 8;
constexpr int32_t VK_TAB = 9;
constexpr int32_t VK_RETURN = 13;
constexpr int32_t VK_ESCAPE = 27;
constexpr int32_t VK_PRIOR = 33; // page up
constexpr int32_t VK_NEXT = 34;  // page down
constexpr int32_t VK_END = 35;
constexpr int32_t VK_HOME = 36;
constexpr int32_t VK_LEFT = 37;
constexpr int32_t VK_UP = 38;
constexpr int32_t VK_RIGHT = 39;
constexpr int32_t VK_DOWN = 40;
constexpr int32_t VK_INSERT = 45;
constexpr int32_t VK_DELETE = 46;
constexpr int32_t VK_F1 = 112;
constexpr int32_t VK_F2 = 113;

// The system key code of a Qt key (Qt::Key): the codes above (both Enter keys are VK_RETURN,
// Backtab is VK_TAB), letters and digits as their upper-case ASCII code; 0 for any other key.
int32_t VirtualKeyFromQt(int QtKey);

} // namespace platform
