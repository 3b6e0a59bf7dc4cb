#pragma once

// The clipboard format of icons: registered by name when the library starts and bound to the
// picture system's icon class, so that a picture copies icons to the clipboard and pastes them
// back as icons. The data is an icon file (ICO layout), under the name other programs use for
// that layout.
namespace imaging {

inline constexpr const char* kIconClipboardFormat = "image/vnd.microsoft.icon";

// The unit's start and stop: the binding is made on start and undone on stop.
void RegisterIconClipboardFormat();
void UnregisterIconClipboardFormat();

} // namespace imaging
