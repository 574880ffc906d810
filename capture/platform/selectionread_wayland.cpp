#include "capture/platform/selectionread.h"
#include "capture/platform/waylandsession.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace pelorin::platform {

namespace {

QClipboard::Mode modeOf(Selection which)
{
    return which == Selection::Primary ? QClipboard::Selection : QClipboard::Clipboard;
}

// A Wayland compositor hands the selections (the primary one through the primary-selection
// protocol) to the client with the keyboard focus only, and Qt keeps what it was offered last.
// So these reads are answered from Qt once one of our windows has the focus; nothing here ever
// writes to either selection.
class WaylandSelectionRead : public SelectionRead
{
public:
    QString readText(Selection which, int) override
    {
        if (which == Selection::Primary && !offersPrimary())
            return {};
        return QGuiApplication::clipboard()->text(modeOf(which));
    }

    SelectionOwner owner(Selection which) override
    {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        const QClipboard::Mode mode = modeOf(which);
        const QMimeData *data = clipboard->mimeData(mode);
        if (!data || data->formats().isEmpty())
            return SelectionOwner::Nobody;
        const bool ours = mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
        return ours ? SelectionOwner::Us : SelectionOwner::Other;
    }

    bool needsFocus() const override { return true; }
    bool offersPrimary() const override { return QGuiApplication::clipboard()->supportsSelection(); }
};

} // namespace

std::unique_ptr<SelectionRead> createWaylandSelectionRead()
{
    if (!isWaylandSession())
        return nullptr;
    return std::make_unique<WaylandSelectionRead>();
}

} // namespace pelorin::platform
