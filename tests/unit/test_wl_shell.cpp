// The Wayland shell's pure parts: the platform choice, keys read through a
// real xkbcommon keymap, and the repeat timer of a held key.
#include <string.h>
#include <sys/timerfd.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>
#include "scene.h"
#include "wl_input.h"
#include "wl_platform.h"

// wl_input passes keys to the scene; none reach it here.
void keyboard(int, int) {}

namespace {

struct choice_case {
    const char *forced, *wayland_display;
    wl_platform expected;
};

// An empty string counts as unset for both variables: a null or empty forced value leaves the
// choice to the display name. A forced name wins without any display and is matched with case, so
// "Wayland" is unknown.
TEST(WlPlatform, ChoiceFromTheEnvironment) {
    const choice_case cases[] = {
        {nullptr, nullptr, WL_PLATFORM_X11},
        {nullptr, "", WL_PLATFORM_X11},
        {nullptr, "wayland-1", WL_PLATFORM_EITHER},
        {"", "wayland-1", WL_PLATFORM_EITHER},
        {"x11", "wayland-1", WL_PLATFORM_X11},
        {"x11", nullptr, WL_PLATFORM_X11},
        {"wayland", nullptr, WL_PLATFORM_WAYLAND},
        {"wayland", "wayland-1", WL_PLATFORM_WAYLAND},
        {"Wayland", "wayland-1", WL_PLATFORM_UNKNOWN},
        {"gtk", nullptr, WL_PLATFORM_UNKNOWN},
    };
    for (const choice_case &c : cases) {
        // A null char pointer must not be streamed, and the placeholder also tells an unset
        // variable from an empty one in the failure message.
        EXPECT_EQ(wl_platform_choose(c.forced, c.wayland_display), c.expected)
            << (c.forced ? c.forced : "(unset)") << " / "
            << (c.wayland_display ? c.wayland_display : "(unset)");
    }
}

TEST(WlPlatform, FallsBackOnlyUnforcedAndWithAnXDisplay) {
    EXPECT_TRUE(wl_platform_falls_back(WL_PLATFORM_EITHER, ":0"));
    EXPECT_FALSE(wl_platform_falls_back(WL_PLATFORM_EITHER, nullptr));
    EXPECT_FALSE(wl_platform_falls_back(WL_PLATFORM_EITHER, ""));
    EXPECT_FALSE(wl_platform_falls_back(WL_PLATFORM_WAYLAND, ":0"));
}

// Keycodes as xkb numbers them: evdev's plus 8.
enum { XKB_ESC = 9, XKB_1 = 10, XKB_Q = 24, XKB_Y = 29, XKB_S = 39, XKB_Z = 52, XKB_F2 = 68 };

class WlKeys : public ::testing::Test {
  protected:
    // A failed assertion leaves only this function and TearDown still runs, which is why the
    // members start as null; xkbcommon's unref calls ignore null.
    void SetUp() override {
        ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        ASSERT_NE(ctx, nullptr);
        // Two layouts in one keymap: index 0 is US, which a new state starts in, and index 1 is
        // German.
        const xkb_rule_names names = {"evdev", "pc105", "us,de", "", ""};
        keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_NE(keymap, nullptr) << "no xkb data (xkb-data)";
        state = xkb_state_new(keymap);
    }
    void TearDown() override {
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(ctx);
    }
    // The key's effective layout comes from the state. For a keycode the keymap lacks it is
    // XKB_LAYOUT_INVALID, which wl_input_key_code must answer with -1.
    int code(unsigned int keycode) {
        return wl_input_key_code(keymap, xkb_state_key_get_layout(state, keycode), keycode);
    }
    xkb_context *ctx = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;
};

TEST_F(WlKeys, KeysAsTheSceneKnowsThem) {
    EXPECT_EQ(code(XKB_ESC), KEY_ESCAPE);
    EXPECT_EQ(code(XKB_Q), 'Q');
    EXPECT_EQ(code(XKB_S), 'S');
    EXPECT_EQ(code(XKB_1), '1');
    EXPECT_EQ(code(XKB_F2), KEY_F1 + 1);
}

// The unshifted keysym, whatever the modifiers: Shift+1 is still the 1 key.
TEST_F(WlKeys, ShiftChangesNothing) {
    xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    xkb_state_update_mask(state, 1u << shift, 0, 0, 0, 0, 0);
    EXPECT_EQ(code(XKB_1), '1');
    EXPECT_EQ(code(XKB_S), 'S');
}

// The active layout decides: the German layout swaps Y and Z.
TEST_F(WlKeys, TheActiveLayoutDecides) {
    EXPECT_EQ(code(XKB_Z), 'Z');
    EXPECT_EQ(code(XKB_Y), 'Y');
    // The last argument is the locked layout, and 1 selects German; the modifiers stay clear.
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(code(XKB_Z), 'Y');
    EXPECT_EQ(code(XKB_Y), 'Z');
}

TEST_F(WlKeys, AKeyWithoutSymbolsHasNoCode) {
    EXPECT_EQ(code(0), -1);
    EXPECT_EQ(code(255), -1);
}

struct repeat_case {
    int rate, delay;
    int on;
    long value_ns, interval_ns;
};

long ns(const timespec &t) {
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

// The interval is a second divided by the rate, fraction dropped: 33 keys/s gives 30303030 ns. The
// delay becomes the first expiry, except that 0 ms must not, since timerfd takes a zero it_value
// as disarmed.
TEST(WlRepeat, TimerFromRateAndDelay) {
    const repeat_case cases[] = {
        {25, 600, 1, 600000000L, 40000000L},
        {33, 250, 1, 250000000L, 30303030L},
        {1, 1500, 1, 1500000000L, 1000000000L},
        {1000, 0, 1, 1000000L, 1000000L}, // no delay still arms the timer
        {0, 600, 0, 0, 0},                // a rate of 0: no repeating
        {-5, 600, 0, 0, 0},
    };
    for (const repeat_case &c : cases) {
        itimerspec t;
        // Filled with ones so that a field the function leaves unwritten fails the comparison,
        // above all in the cases that expect zeros.
        memset(&t, 0xff, sizeof t);
        EXPECT_EQ(wl_input_repeat_timer(c.rate, c.delay, &t), c.on) << c.rate;
        EXPECT_EQ(ns(t.it_value), c.value_ns) << c.rate << " keys/s, " << c.delay << " ms";
        EXPECT_EQ(ns(t.it_interval), c.interval_ns) << c.rate << " keys/s, " << c.delay << " ms";
    }
}

} // namespace
