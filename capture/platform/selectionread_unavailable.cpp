#include "capture/platform/selectionread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pelorin::platform {

namespace {

// Outside X11 there is no selection of other applications to read; the clipboard is Qt's.
class UnavailableSelectionRead : public SelectionRead
{
public:
    QString readText(Selection which, int) override
    {
        if (which != Selection::Clipboard || !qGuiApp)
            return {};
        return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    }
    SelectionOwner owner(Selection which) override
    {
        if (which != Selection::Clipboard || !qGuiApp)
            return SelectionOwner::Nobody;
        const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        return data && !data->formats().isEmpty() ? SelectionOwner::Us : SelectionOwner::Nobody;
    }
};

} // namespace

std::unique_ptr<SelectionRead> createUnavailableSelectionRead()
{
    return std::make_unique<UnavailableSelectionRead>();
}

} // namespace pelorin::platform
