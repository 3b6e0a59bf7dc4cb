/*
 * Lets a widget take files dropped on it, through an event filter that is a child of the widget.
 * RegisterFileDrop finds the filter of an earlier call by its object name, or creates one. While a
 * drag hovers, the filter accepts it only if it carries a local file; on the drop it passes the
 * paths to the handler.
 */
#include "platform/gui/FileDrop.h"

#include "platform/gui/Dialogs.h"
#include "platform/rtl/Event.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace platform {
namespace {

// URLs that are not local files are left out, so a mixed drop still delivers its local ones.
// Missing data gives an empty list.
std::vector<std::string> LocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(url.toLocalFile().toStdString());
    return files;
}

// Watches one widget's drag and drop events.
class FileDropTarget : public QObject {
public:
    FileDropTarget(QWidget* widget, TFileDropHandler handler)
        : QObject(widget), fHandler(std::move(handler)) {
        setObjectName(QStringLiteral("platform.FileDropTarget"));
        // Without this Qt sends the widget no drag events to filter.
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
    void SetHandler(TFileDropHandler handler) { fHandler = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt's enter and move events both derive from QDropEvent, so one cast serves both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!LocalFiles(drag->mimeData()).empty())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const std::vector<std::string> files = LocalFiles(drop->mimeData());
            if (files.empty())
                return false;
            drop->acceptProposedAction();
            // Exceptions must not travel through Qt's event dispatch, so they end here.
            try {
                FireEvent(fHandler, files);
            } catch (const std::exception& e) {
                HandleException(e);
            }
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    TFileDropHandler fHandler;
};

} // namespace

void RegisterFileDrop(QWidget* widget, TFileDropHandler handler) {
    // FileDropTarget has no Q_OBJECT macro, so the type alone would match other QObject children;
    // the name, the same as in the constructor, tells it apart. Only direct children are searched,
    // or the filter of a nested widget could be found.
    auto* existing = widget->findChild<FileDropTarget*>(QStringLiteral("platform.FileDropTarget"),
                                                        Qt::FindDirectChildrenOnly);
    if (existing)
        existing->SetHandler(std::move(handler));
    else
        new FileDropTarget(widget, std::move(handler)); // owned by the widget
}

} // namespace platform
