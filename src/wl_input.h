// The Wayland shell's input: the seat's pointer (a left press hands the
// drag to the compositor) and keyboard (xkbcommon keysyms to the scene's
// key codes, held keys repeated at the compositor's rate).
#ifndef WL_INPUT_H_
#define WL_INPUT_H_

struct itimerspec;
struct wl_seat;
struct xkb_keymap;

// Follows the seat's pointer and keyboard as they come and go, from its
// first event on: called as it is bound.
void wl_input_watch_seat(struct wl_seat *seat);
void wl_input_close(void);

// A descriptor that becomes readable when a held key repeats, then
// wl_input_repeat to pass the repeat on; -1 where repeating is off.
int wl_input_repeat_fd(void);
void wl_input_repeat(void);
// After the events at hand are handled: a left press among them whose
// release is not among them hands the drag to the compositor.
void wl_input_start_move(void);

// The pure parts, for the tests. The scene's key code of the key with this
// xkb keycode, read as the X11 shell reads keys: the key's first keysym
// (level 0) in the given layout, whatever the modifiers; -1 for none.
int wl_input_key_code(struct xkb_keymap *keymap, unsigned int layout, unsigned int keycode);
// The timer of a held key from the compositor's repeat rate (keys a second,
// 0: no repeating) and delay (ms): 0 and a disarmed timer for no repeat.
int wl_input_repeat_timer(int rate, int delay, struct itimerspec *timer);

#endif
