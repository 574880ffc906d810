#include "capture/platform/winkeys.h"

#include <Qt>

namespace pelorin::platform {

std::optional<quint32> windowsModifiersForQt(int qtModifiers)
{
    const int known = Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier;
    if (qtModifiers & ~known)
        return std::nullopt;
    quint32 flags = 0;
    if (qtModifiers & Qt::AltModifier)
        flags |= 0x1;
    if (qtModifiers & Qt::ControlModifier)
        flags |= 0x2;
    if (qtModifiers & Qt::ShiftModifier)
        flags |= 0x4;
    if (qtModifiers & Qt::MetaModifier)
        flags |= 0x8;
    return flags;
}

std::optional<quint32> windowsVirtualKeyForQtKey(int qtKey)
{
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return quint32(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return quint32(qtKey - Qt::Key_F1 + 0x70);
    struct Pair
    {
        int qt;
        quint32 vk;
    };
    static constexpr Pair table[] = {
        {Qt::Key_Space, 0x20},    {Qt::Key_Escape, 0x1B},   {Qt::Key_Tab, 0x09},      {Qt::Key_Backspace, 0x08},
        {Qt::Key_Return, 0x0D},   {Qt::Key_Enter, 0x0D},    {Qt::Key_Insert, 0x2D},   {Qt::Key_Delete, 0x2E},
        {Qt::Key_Pause, 0x13},    {Qt::Key_Print, 0x2C},    {Qt::Key_Home, 0x24},     {Qt::Key_End, 0x23},
        {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},       {Qt::Key_Right, 0x27},    {Qt::Key_Down, 0x28},
        {Qt::Key_PageUp, 0x21},   {Qt::Key_PageDown, 0x22}, {Qt::Key_ScrollLock, 0x91},
    };
    for (const Pair &pair : table) {
        if (pair.qt == qtKey)
            return pair.vk;
    }
    return std::nullopt;
}

} // namespace pelorin::platform
