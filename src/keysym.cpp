/*
 * Translates a keysym by lookup in two constant tables: first inclusive ranges, whose codes are
 * worked out by offset, then single keys matched exactly. No keysym falls in two entries, so the
 * search order affects only speed, not the result. Nothing is stored between calls.
 */
#include "keysym.h"
#include "scene.h"
#include <stddef.h>

// The keysym values of the X protocol's keysym encoding, which xkbcommon
// keeps; no header of either here, so that the module builds anywhere.
enum {
    KS_SPACE = 0x0020,
    KS_0 = 0x0030,
    KS_9 = 0x0039,
    KS_UPPER_A = 0x0041,
    KS_UPPER_Z = 0x005a,
    KS_LOWER_A = 0x0061,
    KS_LOWER_Z = 0x007a,
    KS_BACKSPACE = 0xff08,
    KS_TAB = 0xff09,
    KS_RETURN = 0xff0d,
    KS_PAUSE = 0xff13,
    KS_ESCAPE = 0xff1b,
    KS_HOME = 0xff50,
    KS_LEFT = 0xff51,
    KS_UP = 0xff52,
    KS_RIGHT = 0xff53,
    KS_DOWN = 0xff54,
    KS_PRIOR = 0xff55,
    KS_NEXT = 0xff56,
    KS_END = 0xff57,
    KS_INSERT = 0xff63,
    KS_KP_ENTER = 0xff8d,
    KS_KP_MULTIPLY = 0xffaa,
    KS_KP_ADD = 0xffab,
    KS_KP_SUBTRACT = 0xffad,
    KS_KP_DECIMAL = 0xffae,
    KS_KP_DIVIDE = 0xffaf,
    KS_KP_0 = 0xffb0,
    KS_KP_9 = 0xffb9,
    KS_F1 = 0xffbe,
    KS_F12 = 0xffc9,
    KS_SHIFT_L = 0xffe1,
    KS_SHIFT_R = 0xffe2,
    KS_CONTROL_L = 0xffe3,
    KS_CONTROL_R = 0xffe4,
    KS_CAPS_LOCK = 0xffe5,
    KS_ALT_L = 0xffe9,
    KS_ALT_R = 0xffea,
    KS_DELETE = 0xffff,
};

// The first and last keysym of a run of keys with consecutive codes.
struct keysym_run {
    unsigned long first, last;
    // Code of the first keysym; the rest follow by offset, so a run fits only where both
    // numberings rise in step.
    int code;
};

// Both letter cases start at 'A', so Shift and Caps Lock do not change a letter's code.
static const struct keysym_run keysym_runs[] = {
    {KS_LOWER_A, KS_LOWER_Z, 'A'}, {KS_UPPER_A, KS_UPPER_Z, 'A'},   {KS_0, KS_9, '0'},
    {KS_F1, KS_F12, KEY_F1},       {KS_KP_0, KS_KP_9, KEY_NUMPAD0},
};

// clang-format off
static const struct {
    // Several keysyms may share a code: left and right modifiers do, as do Return and keypad
    // Enter.
    unsigned long keysym;
    int code;
} keysym_keys[] = {
    {KS_BACKSPACE, KEY_BACKSPACE},    {KS_TAB, KEY_TAB},
    {KS_RETURN, KEY_RETURN},          {KS_KP_ENTER, KEY_RETURN},
    {KS_SHIFT_L, KEY_SHIFT},          {KS_SHIFT_R, KEY_SHIFT},
    {KS_CONTROL_L, KEY_CONTROL},      {KS_CONTROL_R, KEY_CONTROL},
    {KS_ALT_L, KEY_ALT},              {KS_ALT_R, KEY_ALT},
    {KS_PAUSE, KEY_PAUSE},            {KS_CAPS_LOCK, KEY_CAPS_LOCK},
    {KS_ESCAPE, KEY_ESCAPE},          {KS_SPACE, KEY_SPACE},
    {KS_PRIOR, KEY_PAGE_UP},          {KS_NEXT, KEY_PAGE_DOWN},
    {KS_END, KEY_END},                {KS_HOME, KEY_HOME},
    {KS_LEFT, KEY_LEFT},              {KS_UP, KEY_UP},
    {KS_RIGHT, KEY_RIGHT},            {KS_DOWN, KEY_DOWN},
    {KS_INSERT, KEY_INSERT},          {KS_DELETE, KEY_DELETE},
    {KS_KP_MULTIPLY, KEY_MULTIPLY},   {KS_KP_ADD, KEY_ADD},
    {KS_KP_SUBTRACT, KEY_SUBTRACT},   {KS_KP_DECIMAL, KEY_DECIMAL},
    {KS_KP_DIVIDE, KEY_DIVIDE},
};
// clang-format on

int keysym_key_code(unsigned long keysym) {
    for (const struct keysym_run &r : keysym_runs) {
        if (keysym >= r.first && keysym <= r.last) {
            // The range test keeps the difference from wrapping below zero and within an int. For
            // 'c', 0x63 - 0x61 = 2, giving 'A' + 2 = 'C'.
            return r.code + (int)(keysym - r.first);
        }
    }
    for (size_t i = 0; i < sizeof keysym_keys / sizeof keysym_keys[0]; i++) {
        if (keysym_keys[i].keysym == keysym) {
            return keysym_keys[i].code;
        }
    }
    // Shifted symbols such as '!' (0x21) end here, being in neither table.
    return -1;
}
