#include "capture/platform/x11keys.h"

#include <xcb/xcb.h>

#define XK_MISCELLANY
#define XK_LATIN1
#define XK_XKB_KEYS
#include <X11/XF86keysym.h>
#include <X11/keysymdef.h>
#include <X11/Xlib.h>   // XKeysymToString; after Qt's headers, which its macros would break

#include <cstdlib>
#include <memory>

namespace pelorin::platform {

namespace {

constexpr int qtShift = 0x02000000;
constexpr int qtControl = 0x04000000;
constexpr int qtAlt = 0x08000000;
constexpr int qtMeta = 0x10000000;

constexpr int qtF1 = 0x01000030;
constexpr int qtF35 = 0x01000052;

struct KeyPair
{
    int qtKey;
    quint32 keysym;
};

// Qt's special keys that have a keysym of their own; F-keys and Latin-1 are computed.
constexpr KeyPair specialKeys[] = {
    {0x01000000, XK_Escape},      {0x01000001, XK_Tab},         {0x01000002, XK_ISO_Left_Tab},
    {0x01000003, XK_BackSpace},   {0x01000004, XK_Return},      {0x01000005, XK_KP_Enter},
    {0x01000006, XK_Insert},      {0x01000007, XK_Delete},      {0x01000008, XK_Pause},
    {0x01000009, XK_Print},       {0x0100000a, XK_Sys_Req},     {0x0100000b, XK_Clear},
    {0x01000010, XK_Home},        {0x01000011, XK_End},         {0x01000012, XK_Left},
    {0x01000013, XK_Up},          {0x01000014, XK_Right},       {0x01000015, XK_Down},
    {0x01000016, XK_Page_Up},     {0x01000017, XK_Page_Down},   {0x01000024, XK_Caps_Lock},
    {0x01000025, XK_Num_Lock},    {0x01000026, XK_Scroll_Lock}, {0x01000055, XK_Menu},
    {0x01000058, XK_Help},        {0x01000061, XF86XK_Back},    {0x01000062, XF86XK_Forward},
    {0x01000063, XF86XK_Stop},    {0x01000064, XF86XK_Refresh}, {0x01000070, XF86XK_AudioLowerVolume},
    {0x01000071, XF86XK_AudioMute}, {0x01000072, XF86XK_AudioRaiseVolume},
    {0x01000080, XF86XK_AudioPlay}, {0x01000081, XF86XK_AudioStop}, {0x01000082, XF86XK_AudioPrev},
    {0x01000083, XF86XK_AudioNext}, {0x01000084, XF86XK_AudioRecord}, {0x01000090, XF86XK_HomePage},
    {0x01000091, XF86XK_Favorites}, {0x01000092, XF86XK_Search}, {0x010000a0, XF86XK_Mail},
    {0x010000cb, XF86XK_Calculator}, {0x010000b9, XF86XK_Eject}, {0x01020004, XF86XK_Sleep},
};

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

} // namespace

std::optional<quint16> x11ModifiersForQt(int qtModifiers)
{
    if (qtModifiers & ~(qtShift | qtControl | qtAlt | qtMeta))
        return std::nullopt;
    quint16 mask = 0;
    if (qtModifiers & qtShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (qtModifiers & qtControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (qtModifiers & qtAlt)
        mask |= XCB_MOD_MASK_1;
    if (qtModifiers & qtMeta)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

std::optional<quint32> x11KeysymForQtKey(int qtKey)
{
    if (qtKey >= 'A' && qtKey <= 'Z')
        return quint32(qtKey - 'A' + 'a');
    // Printable ASCII and Latin-1: the keysyms of these characters are their code points.
    if ((qtKey >= 0x20 && qtKey <= 0x7e) || (qtKey >= 0xa0 && qtKey <= 0xff))
        return quint32(qtKey);
    if (qtKey >= qtF1 && qtKey <= qtF35)
        return quint32(XK_F1 + (qtKey - qtF1));
    for (const KeyPair &pair : specialKeys)
        if (pair.qtKey == qtKey)
            return pair.keysym;
    return std::nullopt;
}

QString x11KeysymNameForQtKey(int qtKey)
{
    const std::optional<quint32> keysym = x11KeysymForQtKey(qtKey);
    const char *name = keysym ? XKeysymToString(KeySym(*keysym)) : nullptr;
    return name ? QString::fromLatin1(name) : QString();
}

X11KeyboardMap::X11KeyboardMap(xcb_connection_t *connection)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto mappingCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
    const auto modifierCookie = xcb_get_modifier_mapping(connection);

    ReplyPtr<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(connection, mappingCookie, nullptr), &std::free);
    if (mapping) {
        symsPerCode = mapping->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        keysyms = QList<quint32>(syms, syms + length);
    }
    ReplyPtr<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr), &std::free);
    if (modifiers) {
        keycodesPerModifier = modifiers->keycodes_per_modifier;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        modifierKeycodes = QList<quint8>(codes, codes + xcb_get_modifier_mapping_keycodes_length(modifiers.get()));
    }
}

std::optional<quint8> X11KeyboardMap::keycodeFor(quint32 keysym) const
{
    if (symsPerCode <= 0)
        return std::nullopt;
    // The first column wins over shifted ones: 't' before a keycode that has 'T' only shifted.
    for (int column = 0; column < symsPerCode; ++column) {
        for (qsizetype i = column; i < keysyms.size(); i += symsPerCode)
            if (keysyms.at(i) == keysym)
                return quint8(minKeycode + i / symsPerCode);
    }
    return std::nullopt;
}

quint16 X11KeyboardMap::modifierMaskFor(quint32 keysym) const
{
    const std::optional<quint8> code = keycodeFor(keysym);
    if (!code || keycodesPerModifier <= 0)
        return 0;
    for (qsizetype i = 0; i < modifierKeycodes.size(); ++i)
        if (modifierKeycodes.at(i) == *code)
            return quint16(1u << (i / keycodesPerModifier));
    return 0;
}

} // namespace pelorin::platform
