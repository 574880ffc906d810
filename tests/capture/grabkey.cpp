// Another X client that holds a key combination: grabkey <modifier mask> <keysym>, both numbers.
// Prints "grabbed" or "refused", then holds the grab until its standard input closes.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const auto modifiers = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 0));
    const auto keysym = static_cast<xcb_keysym_t>(std::strtoul(argv[2], nullptr, 0));
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;

    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    if (!map)
        return 1;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    const int length = xcb_get_keyboard_mapping_keysyms_length(map);
    xcb_keycode_t keycode = 0;
    for (int i = 0; i < length && !keycode; ++i)
        if (syms[i] == keysym)
            keycode = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
    std::free(map);
    if (!keycode)
        return 1;

    bool refused = false;
    for (uint16_t lock : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), uint16_t(XCB_MOD_MASK_2),
                          uint16_t(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)}) {
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, uint16_t(modifiers | lock), keycode, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC));
        if (error) {
            refused = true;
            std::free(error);
        }
    }
    std::puts(refused ? "refused" : "grabbed");
    std::fflush(stdout);
    char buffer[64];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}
