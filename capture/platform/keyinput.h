#pragma once

#include <memory>

namespace pelorin::platform {

// Synthetic keyboard input for the copy keystroke.
class KeyInput
{
public:
    virtual ~KeyInput() = default;

    // Waits, at most timeoutMs, until no key is held down. A hotkey's own keys are usually still
    // held when its press arrives; a keystroke sent meanwhile would be combined with them (or,
    // while the hotkey's grab lasts, be delivered to us). False when keys were still down.
    virtual bool waitForKeysReleased(int timeoutMs) = 0;
    // Ctrl down, C down, C up, Ctrl up, to the window that has the keyboard focus. False when
    // the keystroke could not be sent.
    virtual bool sendCopy() = 0;
};

std::unique_ptr<KeyInput> createKeyInput();
std::unique_ptr<KeyInput> createX11KeyInput(); // null without an X11 session with XTest
std::unique_ptr<KeyInput> createWinKeyInput();
std::unique_ptr<KeyInput> createUnavailableKeyInput();

} // namespace pelorin::platform
