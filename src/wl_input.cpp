/*
 * Turns the seat's events into keyboard() calls and window moves, with its state in the one static
 * struct. wl_input_watch_seat makes the xkb context and the timer and listens to the seat;
 * on_capabilities then creates or releases the pointer and keyboard, whose listeners do the rest.
 * A key event is looked up in the current keymap, and a press may also arm the timer that
 * wl_input_repeat reads. A button press only sets a mark, which wl_input_start_move later turns
 * into a move.
 */
#include "wl_input.h"
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include "keysym.h"
#include "scene.h"
#include "wl_window.h"

// The evdev code of the left button (linux/input-event-codes.h, whose key
// names would clash with the scene's).
enum { EVDEV_BTN_LEFT = 0x110 };

static struct wl_input_state {
    struct wl_pointer *pointer;
    struct wl_keyboard *keyboard;
    struct xkb_context *xkb;
    struct xkb_keymap *keymap;
    // Replaced together with the keymap, so a non-null state means that there is a keymap too;
    // on_key relies on this.
    struct xkb_state *state;
    // The held key that repeats: its xkb keycode (0: none) and code.
    int repeat_fd = -1;
    // The rate starts at 0, so nothing repeats until on_repeat_info brings one.
    int repeat_rate, repeat_delay = 600;
    unsigned int repeat_key;
    int repeat_code;
    // A left press not yet handed to the compositor as a move.
    int move_pending;
    uint32_t move_serial;
} in;

int wl_input_key_code(struct xkb_keymap *keymap, unsigned int layout, unsigned int keycode) {
    const xkb_keysym_t *syms = NULL;
    // The keysyms belong to the keymap and are not freed here. A key may carry several at one
    // level, and only the first counts.
    int n = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms);
    return n > 0 ? keysym_key_code(syms[0]) : -1;
}

int wl_input_repeat_timer(int rate, int delay, struct itimerspec *timer) {
    memset(timer, 0, sizeof *timer);
    if (rate <= 0) {
        return 0;
    }
    // Rate 25 and delay 600 give a first expiry after 600000000 ns, then one each 40000000 ns.
    // Rate 1 gives exactly 1 s, which the division below moves into tv_sec, since tv_nsec must
    // stay below 1000000000.
    long interval_ns = 1000000000L / rate;
    long delay_ms = delay > 0 ? delay : 1; // a zero value would disarm the timer
    timer->it_value.tv_sec = delay_ms / 1000;
    timer->it_value.tv_nsec = delay_ms % 1000 * 1000000L;
    timer->it_interval.tv_sec = interval_ns / 1000000000L;
    timer->it_interval.tv_nsec = interval_ns % 1000000000L;
    return 1;
}

// Clearing the key silences wl_input_repeat even if the timer could not be set; the all-zero time
// disarms it.
static void stop_repeat(void) {
    in.repeat_key = 0;
    struct itimerspec off;
    memset(&off, 0, sizeof off);
    if (in.repeat_fd >= 0) {
        timerfd_settime(in.repeat_fd, 0, &off, NULL);
    }
}

// There is one timer, so a newly pressed repeating key takes over from the one held before. A key
// that does not repeat, such as a modifier, returns early and leaves the earlier key repeating.
static void start_repeat(unsigned int keycode, int code) {
    struct itimerspec timer;
    if (in.repeat_fd < 0 || !xkb_keymap_key_repeats(in.keymap, keycode) ||
        !wl_input_repeat_timer(in.repeat_rate, in.repeat_delay, &timer)) {
        return;
    }
    in.repeat_key = keycode;
    in.repeat_code = code;
    timerfd_settime(in.repeat_fd, 0, &timer, NULL);
}

int wl_input_repeat_fd(void) {
    return in.repeat_fd;
}

// One key-down for however many periods have passed: a late loop sends no
// burst.
void wl_input_repeat(void) {
    // The read yields an eight-byte count of expirations and resets it. The descriptor does not
    // block, so a call with nothing expired fails here and does nothing.
    uint64_t expirations;
    if (read(in.repeat_fd, &expirations, sizeof expirations) != sizeof expirations) {
        return;
    }
    if (in.repeat_key) {
        keyboard(in.repeat_code, 1);
    }
}

static void on_keymap(void *, struct wl_keyboard *, uint32_t format, int32_t fd, uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    char *text = (char *)mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    struct xkb_keymap *keymap = xkb_keymap_new_from_buffer(
        in.xkb, text, strnlen(text, size), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // Keymap and state are both built before the old pair is touched, so a failure of either
    // changes nothing. The unref below accepts null.
    struct xkb_state *state = keymap ? xkb_state_new(keymap) : NULL;
    if (!state) {
        xkb_keymap_unref(keymap);
        return; // the keys that the last keymap knew still work
    }
    // The repeating keycode and its code came from the old keymap.
    stop_repeat();
    xkb_state_unref(in.state);
    xkb_keymap_unref(in.keymap);
    in.keymap = keymap;
    in.state = state;
}

static void on_key_enter(void *, struct wl_keyboard *, uint32_t, struct wl_surface *,
                         struct wl_array *) {}

static void on_key_leave(void *, struct wl_keyboard *, uint32_t, struct wl_surface *) {
    stop_repeat();
}

// Wayland key codes are evdev's; xkb's are 8 more, as X11's.
static void on_key(void *, struct wl_keyboard *, uint32_t, uint32_t, uint32_t key,
                   uint32_t key_state) {
    if (!in.state) {
        return;
    }
    unsigned int keycode = key + 8;
    int pressed = key_state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // Evdev key 30 is looked up as keycode 38, in the layout now in effect for that key.
    int code = wl_input_key_code(in.keymap, xkb_state_key_get_layout(in.state, keycode), keycode);
    if (pressed) {
        start_repeat(keycode, code);
    } else if (keycode == in.repeat_key) {
        // Only the release of the repeating key ends the repeat; letting go of another key leaves
        // it running.
        stop_repeat();
    }
    if (code >= 0) {
        keyboard(code, pressed);
    }
}

static void on_modifiers(void *, struct wl_keyboard *, uint32_t, uint32_t depressed,
                         uint32_t latched, uint32_t locked, uint32_t group) {
    if (in.state) {
        // The group goes in as the locked layout, which is how a layout switch reaches the lookup
        // in on_key.
        xkb_state_update_mask(in.state, depressed, latched, locked, 0, 0, group);
    }
}

static void on_repeat_info(void *, struct wl_keyboard *, int32_t rate, int32_t delay) {
    // Used from the next start_repeat on; a timer already running keeps its old times.
    in.repeat_rate = rate;
    in.repeat_delay = delay;
}

static const struct wl_keyboard_listener keyboard_listener = {
    on_keymap, on_key_enter, on_key_leave, on_key, on_modifiers, on_repeat_info};

static void on_pointer_enter(void *, struct wl_pointer *, uint32_t, struct wl_surface *, wl_fixed_t,
                             wl_fixed_t) {}
static void on_pointer_leave(void *, struct wl_pointer *, uint32_t, struct wl_surface *) {
    in.move_pending = 0;
}
static void on_motion(void *, struct wl_pointer *, uint32_t, wl_fixed_t, wl_fixed_t) {}

// The press reaches the window only on what its input region holds: a
// ball, or anywhere while the outline is off. It becomes a move once the
// events that came with it are handled (wl_input_start_move).
static void on_button(void *, struct wl_pointer *, uint32_t serial, uint32_t, uint32_t button,
                      uint32_t state) {
    if (button != EVDEV_BTN_LEFT) {
        return;
    }
    in.move_pending = state == WL_POINTER_BUTTON_STATE_PRESSED;
    in.move_serial = serial;
}

// A click already over is no drag: a compositor may take a move asked for
// after the release as one that waits for a release to come.
void wl_input_start_move(void) {
    if (in.move_pending) {
        // Cleared first, so one press starts at most one move.
        in.move_pending = 0;
        wl_window_move(in.move_serial);
    }
}

static void on_axis(void *, struct wl_pointer *, uint32_t, uint32_t, wl_fixed_t) {}
static void on_pointer_frame(void *, struct wl_pointer *) {}
static void on_axis_source(void *, struct wl_pointer *, uint32_t) {}
static void on_axis_stop(void *, struct wl_pointer *, uint32_t, uint32_t) {}
static void on_axis_discrete(void *, struct wl_pointer *, uint32_t, int32_t) {}
static void on_axis_value120(void *, struct wl_pointer *, uint32_t, int32_t) {}

static const struct wl_pointer_listener pointer_listener = {
    on_pointer_enter, on_pointer_leave, on_motion,    on_button,        on_axis,
    on_pointer_frame, on_axis_source,   on_axis_stop, on_axis_discrete, on_axis_value120};

static void release_pointer(void) {
    if (!in.pointer) {
        return;
    }
    // The release request exists only from this version on; an older object can only be destroyed
    // on the client's side.
    if (wl_pointer_get_version(in.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(in.pointer);
    } else {
        wl_pointer_destroy(in.pointer);
    }
    in.pointer = NULL;
}

static void release_keyboard(void) {
    if (!in.keyboard) {
        return;
    }
    // A keyboard that is gone sends no key release to end the repeat.
    stop_repeat();
    if (wl_keyboard_get_version(in.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(in.keyboard);
    } else {
        wl_keyboard_destroy(in.keyboard);
    }
    in.keyboard = NULL;
}

static void on_capabilities(void *, struct wl_seat *seat, uint32_t caps) {
    // The event carries the full set of capabilities, so it is compared with what is already held:
    // a repeated one creates no second object. Without an xkb context no keyboard is taken, as
    // on_keymap needs it.
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !in.pointer) {
        in.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(in.pointer, &pointer_listener, NULL);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER)) {
        release_pointer();
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !in.keyboard && in.xkb) {
        in.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(in.keyboard, &keyboard_listener, NULL);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD)) {
        release_keyboard();
    }
}

static void on_seat_name(void *, struct wl_seat *, const char *) {}

static const struct wl_seat_listener seat_listener = {on_capabilities, on_seat_name};

void wl_input_watch_seat(struct wl_seat *seat) {
    in.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    in.repeat_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    wl_seat_add_listener(seat, &seat_listener, NULL);
}

// The keyboard goes before the timer is closed, because release_keyboard still disarms it. The
// final assignment restores the initial values, among them a descriptor of -1.
void wl_input_close(void) {
    release_pointer();
    release_keyboard();
    xkb_state_unref(in.state);
    xkb_keymap_unref(in.keymap);
    xkb_context_unref(in.xkb);
    if (in.repeat_fd >= 0) {
        close(in.repeat_fd);
    }
    in = wl_input_state();
}
