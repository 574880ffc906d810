// The copy keystroke on Windows: SendInput into whatever window has the keyboard focus.

#include "capture/platform/keyinput.h"

#include <QDeadlineTimer>
#include <QThread>

#include <windows.h>

namespace pelorin::platform {

namespace {

bool anyKeyDown()
{
    // 0x01..0x07 are the mouse buttons and Cancel; a button held while pressing a shortcut
    // does not change a keystroke.
    for (int vk = 0x08; vk <= 0xFE; ++vk) {
        if (GetAsyncKeyState(vk) & 0x8000)
            return true;
    }
    return false;
}

INPUT keyInput(WORD vk, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

class WinKeyInput : public KeyInput
{
public:
    bool waitForKeysReleased(int timeoutMs) override
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (anyKeyDown()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    bool sendCopy() override
    {
        INPUT inputs[] = {keyInput(VK_CONTROL, false), keyInput('C', false), keyInput('C', true),
                          keyInput(VK_CONTROL, true)};
        return SendInput(UINT(std::size(inputs)), inputs, sizeof(INPUT)) == std::size(inputs);
    }
};

} // namespace

std::unique_ptr<KeyInput> createWinKeyInput()
{
    return std::make_unique<WinKeyInput>();
}

} // namespace pelorin::platform
