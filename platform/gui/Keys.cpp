/*
 * Translates Qt key numbers into system key codes: letters and digits pass through unchanged, and
 * other keys are looked up in a short table.
 */
#include "platform/gui/Keys.h"

#include <Qt>
#include <array>

namespace platform {
namespace {

struct KeyRow {
    int qt;
    int32_t vk;
};

// Searched by the Qt key, so several rows may share one code. Backtab needs its own row because Qt
// reports Shift+Tab as a separate key.
constexpr std::array<KeyRow, 18> kKeys{{
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_F1, VK_F1},
    {Qt::Key_F2, VK_F2},
}};

} // namespace

int32_t VirtualKeyFromQt(int QtKey) {
    if ((QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z) || (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9))
        return QtKey; // Qt numbers letters and digits by their ASCII codes, as the system does
    for (const KeyRow& row : kKeys)
        if (row.qt == QtKey)
            return row.vk;
    // Qt::Key_F3, for example, has no row and ends here.
    return 0;
}

} // namespace platform
