// The backends of the Windows build: the system's hot keys, input and clipboard, Qt's own grab of
// every screen, and no shortcut portal (Windows has none).

#include "capture/platform/keygrab.h"
#include "capture/platform/keyinput.h"
#include "capture/platform/screengrab.h"
#include "capture/platform/selectionread.h"
#include "capture/platform/shortcutportal.h"

namespace pelorin::platform {

std::unique_ptr<KeyGrab> createKeyGrab()
{
    return createWinKeyGrab();
}

std::unique_ptr<KeyInput> createKeyInput()
{
    return createWinKeyInput();
}

std::unique_ptr<SelectionRead> createSelectionRead()
{
    return createWinSelectionRead();
}

std::unique_ptr<ScreenGrab> createScreenGrab()
{
    return createQtScreenGrab();
}

std::unique_ptr<ShortcutPortal> createShortcutPortal()
{
    return createUnavailableShortcutPortal();
}

} // namespace pelorin::platform
