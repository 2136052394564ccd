// The keysyms of X11 and of xkbcommon to the scene's key codes: every key by
// its name in both libraries, so that the module's own numbers are checked
// against both.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>
#include "keysym.h"
#include "scene.h"

namespace {

struct named_key {
    const char *name;
    int code;
};

const named_key keys[] = {
    {"a", 'A'},
    {"z", 'Z'},
    {"A", 'A'},
    {"Q", 'Q'},
    {"s", 'S'},
    {"0", '0'},
    {"9", '9'},
    {"F1", KEY_F1},
    {"F2", 113}, // the code of q: F2 quits
    {"F4", 115}, // the code of s: F4 toggles the outline
    {"F12", KEY_F1 + 11},
    {"KP_0", KEY_NUMPAD0},
    {"KP_9", KEY_NUMPAD0 + 9},
    {"BackSpace", KEY_BACKSPACE},
    {"Tab", KEY_TAB},
    {"Return", KEY_RETURN},
    {"KP_Enter", KEY_RETURN},
    {"Shift_L", KEY_SHIFT},
    {"Shift_R", KEY_SHIFT},
    {"Control_L", KEY_CONTROL},
    {"Control_R", KEY_CONTROL},
    {"Alt_L", KEY_ALT},
    {"Alt_R", KEY_ALT},
    {"Pause", KEY_PAUSE},
    {"Caps_Lock", KEY_CAPS_LOCK},
    {"Escape", KEY_ESCAPE},
    {"space", KEY_SPACE},
    {"Prior", KEY_PAGE_UP},
    {"Next", KEY_PAGE_DOWN},
    {"End", KEY_END},
    {"Home", KEY_HOME},
    {"Left", KEY_LEFT},
    {"Up", KEY_UP},
    {"Right", KEY_RIGHT},
    {"Down", KEY_DOWN},
    {"Insert", KEY_INSERT},
    {"Delete", KEY_DELETE},
    {"KP_Multiply", KEY_MULTIPLY},
    {"KP_Add", KEY_ADD},
    {"KP_Subtract", KEY_SUBTRACT},
    {"KP_Decimal", KEY_DECIMAL},
    {"KP_Divide", KEY_DIVIDE},
    // Keys without a code, some beside the ranges above.
    {"F13", -1},
    {"KP_End", -1},
    {"KP_Separator", -1},
    {"grave", -1},
    {"bracketleft", -1},
    {"at", -1},
    {"Menu", -1},
    {"Super_L", -1},
    {"ISO_Level3_Shift", -1},
    {"adiaeresis", -1},
    {"eacute", -1},
    {"VoidSymbol", -1},
};

TEST(Keysym, EveryKeyByNameInBothLibraries) {
    for (const named_key &k : keys) {
        KeySym x = XStringToKeysym(k.name);
        xkb_keysym_t xkb = xkb_keysym_from_name(k.name, XKB_KEYSYM_NO_FLAGS);
        ASSERT_NE(x, (KeySym)NoSymbol) << k.name;
        ASSERT_NE(xkb, (xkb_keysym_t)XKB_KEY_NoSymbol) << k.name;
        EXPECT_EQ(keysym_key_code(x), k.code) << k.name << " through X11";
        EXPECT_EQ(keysym_key_code(xkb), k.code) << k.name << " through xkbcommon";
    }
}

TEST(Keysym, NoSymbolHasNoCode) {
    EXPECT_EQ(keysym_key_code(0), -1);
}

} // namespace
