#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace platform {

using TFileDropHandler = std::function<void(const std::vector<std::string>& fileNames)>;

// Makes widget a target for files dropped from the desktop or a file manager. The handler
// receives the dropped local files' full paths (UTF-8) in the order of the drop, on the GUI
// thread; drops that carry no local file are refused. An exception from the handler goes to
// HandleException. Registering again replaces the handler; it lives as long as the widget.
void RegisterFileDrop(QWidget* widget, TFileDropHandler handler);

} // namespace platform
