#include "capture/platform/selectionread.h"
#include "capture/platform/x11session.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelorin::platform {

namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Text longer than this arrives in pieces (INCR), which a selected phrase never needs.
constexpr quint32 maxPropertyWords = 4 * 1024 * 1024;

// A connection of our own with a hidden window that receives the converted text. Qt's connection
// cannot be used: its reader thread takes every event, and the GUI thread is busy waiting here.
class X11SelectionRead : public SelectionRead
{
public:
    X11SelectionRead(const X11Session &session, xcb_connection_t *own)
        : qtConnection(session.connection)
        , connection(own)
    {
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, session.root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboardAtom = atom("CLIPBOARD");
        utf8Atom = atom("UTF8_STRING");
        propertyAtom = atom("PELORIN_SELECTION");
    }
    ~X11SelectionRead() override { xcb_disconnect(connection); }

    QString readText(Selection which, int timeoutMs) override
    {
        const xcb_atom_t selection = atomOf(which);
        const xcb_window_t holder = ownerOf(selection);
        if (holder == XCB_NONE)
            return {};
        // Our own windows cannot answer while the GUI thread waits here; Qt holds their data.
        if (ownedByQt(holder))
            return QGuiApplication::clipboard()->text(which == Selection::Primary ? QClipboard::Selection
                                                                                  : QClipboard::Clipboard);
        return convert(selection, timeoutMs);
    }

    SelectionOwner owner(Selection which) override
    {
        const xcb_window_t holder = ownerOf(atomOf(which));
        if (holder == XCB_NONE)
            return SelectionOwner::Nobody;
        return ownedByQt(holder) ? SelectionOwner::Us : SelectionOwner::Other;
    }

private:
    xcb_atom_t atomOf(Selection which) const
    {
        return which == Selection::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : clipboardAtom;
    }

    xcb_atom_t atom(const char *name) const
    {
        ReplyPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    xcb_window_t ownerOf(xcb_atom_t selection) const
    {
        ReplyPtr<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
            &std::free);
        return reply ? reply->owner : XCB_NONE;
    }

    // Window ids carry the creating client's resource base.
    bool ownedByQt(xcb_window_t owner) const
    {
        const xcb_setup_t *setup = xcb_get_setup(qtConnection);
        return (owner & ~setup->resource_id_mask) == setup->resource_id_base;
    }

    QString convert(xcb_atom_t selection, int timeoutMs)
    {
        dropPendingEvents(); // a late answer to an earlier request that timed out
        xcb_convert_selection(connection, window, selection, utf8Atom, propertyAtom, XCB_CURRENT_TIME);
        xcb_flush(connection);
        const std::optional<xcb_selection_notify_event_t> notify = waitForNotify(selection, timeoutMs);
        if (!notify || notify->property == XCB_NONE)
            return {};
        ReplyPtr<xcb_get_property_reply_t> property(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 1, window, propertyAtom, XCB_GET_PROPERTY_TYPE_ANY,
                                                    0, maxPropertyWords),
                                   nullptr),
            &std::free);
        if (!property || property->format != 8)
            return {};
        const auto *bytes = static_cast<const char *>(xcb_get_property_value(property.get()));
        const int length = xcb_get_property_value_length(property.get());
        if (property->type == utf8Atom)
            return QString::fromUtf8(bytes, length);
        if (property->type == XCB_ATOM_STRING)
            return QString::fromLatin1(bytes, length);
        return {};
    }

    std::optional<xcb_selection_notify_event_t> waitForNotify(xcb_atom_t selection, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    continue;
                const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
                if (notify->requestor == window && notify->selection == selection)
                    return *notify;
            }
            if (xcb_connection_has_error(connection) || deadline.hasExpired())
                return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&fd, 1, int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    void dropPendingEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            std::free(event);
    }

    xcb_connection_t *qtConnection;
    xcb_connection_t *connection;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboardAtom = XCB_NONE;
    xcb_atom_t utf8Atom = XCB_NONE;
    xcb_atom_t propertyAtom = XCB_NONE;
};

} // namespace

std::unique_ptr<SelectionRead> createX11SelectionRead()
{
    const std::optional<X11Session> session = qtX11Session();
    if (!session)
        return nullptr;
    xcb_connection_t *own = xcb_connect(session->displayName.constData(), nullptr);
    if (xcb_connection_has_error(own)) {
        xcb_disconnect(own);
        return nullptr;
    }
    return std::make_unique<X11SelectionRead>(*session, own);
}

} // namespace pelorin::platform
