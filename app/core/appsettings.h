#pragma once

#include <QString>

namespace pelorin {

// A Qt key combination as stored in the settings: a keyboard-modifier mask and a key code.
struct HotkeySetting
{
    int modifiers = 0;
    int key = 0;

    friend bool operator==(const HotkeySetting &, const HotkeySetting &) = default;
};

// The user's settings, one record per process, persisted with QSettings under Pelorin/Pelorin.
class AppSettings
{
public:
    static constexpr int ControlShift = 0x06000000; // Qt::ShiftModifier | Qt::ControlModifier
    static constexpr int UnknownKey = 0x01FFFFFF;   // Qt::Key_unknown

    static constexpr HotkeySetting defaultTranslateHotkey{ControlShift, 0x54}; // Ctrl+Shift+T
    static constexpr HotkeySetting defaultDictHotkey{ControlShift, 0x44};      // Ctrl+Shift+D
    static constexpr HotkeySetting defaultOcrHotkey{ControlShift, 0x4F};       // Ctrl+Shift+O

    int gpuLayers = 0;
    int translateStyle = 0;
    HotkeySetting translateHotkey = defaultTranslateHotkey;
    HotkeySetting dictHotkey = defaultDictHotkey;
    HotkeySetting ocrHotkey = defaultOcrHotkey;

    static AppSettings &instance();

    void load();
    void save() const;

    // The GPU layer count as the engine takes it: 0..999 (999 offloads every layer).
    static int clampGpuLayers(int layers);
};

} // namespace pelorin
