// Actions from outside the window: a later start of the program (pelorin --translate-selection …)
// or a D-Bus caller hands them to the running instance, which runs them here. Each takes the
// road of the shortcut or the button that does the same, so its answer is routed by its own
// request and recorded once, and a busy engine answers in the popup as it would for a shortcut.

#include "app/mainwindow.h"

#include "app/instance/appaction.h"
#include "capture/globalhotkey.h"

#include <utility>

using namespace pelorin;

void Pelorin::onAppAction(const AppAction &action)
{
    // A bus activation delivers its call as soon as the name is ours, before the window has
    // opened the history and the dictionary that the answer needs.
    if (!startedUp) {
        waitingActions.append(action);
        return;
    }
    switch (action.kind) {
    case AppAction::Kind::TranslateSelection:
        onHotkey(HotkeyId::Translate);
        break;
    case AppAction::Kind::LookupSelection:
        onHotkey(HotkeyId::Dict);
        break;
    case AppAction::Kind::CaptureRegion:
        onHotkey(HotkeyId::Ocr);
        break;
    case AppAction::Kind::Show:
        showFromTray();
        break;
    case AppAction::Kind::Quit:
        onQuitApp();
        break;
    case AppAction::Kind::Translate:
        translateIntoPopup(action.text);
        break;
    case AppAction::Kind::Lookup:
        lookupWord(action.text, true);
        break;
    }
}

void Pelorin::runWaitingActions()
{
    startedUp = true;
    const QList<AppAction> waiting = std::exchange(waitingActions, {});
    for (const AppAction &action : waiting)
        onAppAction(action);
}
