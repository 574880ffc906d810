#pragma once

#include <QString>

#include <memory>

namespace pelorin::platform {

enum class Selection { Primary, Clipboard };
enum class SelectionOwner { Nobody, Us, Other };

// Reads the text of a selection straight from its owner, without Qt's clipboard cache, so it
// sees a new owner even while the GUI thread processes no events.
class SelectionRead
{
public:
    virtual ~SelectionRead() = default;

    // The selection's text as its owner gives it; empty when it has no owner, no text, or does
    // not answer within timeoutMs.
    virtual QString readText(Selection which, int timeoutMs) = 0;
    // Who holds the selection as the display server sees it now, whatever Qt believes.
    virtual SelectionOwner owner(Selection which) = 0;
    // True where the system offers the selections only to the application with the keyboard
    // focus (Wayland): they are readable once one of our windows has it.
    virtual bool needsFocus() const { return false; }
    // False where the system keeps no primary selection (a Wayland compositor without the
    // primary-selection protocol).
    virtual bool offersPrimary() const { return true; }
};

std::unique_ptr<SelectionRead> createSelectionRead();
std::unique_ptr<SelectionRead> createX11SelectionRead(); // null without an X11 session
std::unique_ptr<SelectionRead> createWaylandSelectionRead(); // null unless a native Wayland client
std::unique_ptr<SelectionRead> createWinSelectionRead();
std::unique_ptr<SelectionRead> createUnavailableSelectionRead();

} // namespace pelorin::platform
