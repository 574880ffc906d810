#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

struct xcb_connection_t;

namespace pelorin::platform {

// X11 modifier bits for Qt's Shift, Control, Alt and Meta; nothing when the mask holds any other
// modifier (keypad, group switch), which a key grab cannot express.
std::optional<quint16> x11ModifiersForQt(int qtModifiers);

// The keysym of a Qt key code: letters as their unshifted (lower-case) symbols, Latin-1 keys as
// their code points, function, cursor, editing and media keys from a table. Nothing for keys
// without a keysym (modifier keys alone, Qt::Key_unknown, unknown codes).
std::optional<quint32> x11KeysymForQtKey(int qtKey);

// The name of that keysym ("t", "F12", "space", "period"); empty for a key without one.
QString x11KeysymNameForQtKey(int qtKey);

// The server's keyboard mapping, read once: keycodes for keysyms and the modifier bit that
// Num Lock sits on.
class X11KeyboardMap
{
public:
    explicit X11KeyboardMap(xcb_connection_t *connection);

    std::optional<quint8> keycodeFor(quint32 keysym) const;
    // The modifier bit whose keys include one producing keysym; 0 when none.
    quint16 modifierMaskFor(quint32 keysym) const;

private:
    quint8 minKeycode = 0;
    int symsPerCode = 0;
    QList<quint32> keysyms;
    QList<quint8> modifierKeycodes; // 8 groups of keycodesPerModifier
    int keycodesPerModifier = 0;
};

} // namespace pelorin::platform
