#pragma once

// A borderless hint that invites the user to drop a file on a page of the main window. It
// shows without taking the focus and lets mouse input pass to what lies beneath it.

#include <QWidget>
#include <string>

namespace app {

class TDragHint : public QWidget {
protected:
    TDragHint(const std::string& text, int width, int height);
};

} // namespace app
