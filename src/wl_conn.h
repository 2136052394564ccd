// The Wayland shell's connection: the display, the globals it binds, the
// wait for events, and the one-line report of a lost compositor or a
// protocol error.
#ifndef WL_CONN_H_
#define WL_CONN_H_

#include <stdint.h>

struct wl_display;
struct wl_compositor;
struct wl_seat;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;

struct wl_conn_state {
    struct wl_display *display;
    struct wl_compositor *compositor;
    struct xdg_wm_base *wm_base;                           // null: no xdg-shell
    struct wl_seat *seat;                                  // may be null
    struct zxdg_decoration_manager_v1 *decoration_manager; // may be null
};

extern struct wl_conn_state wl_conn;

// Connects to the compositor that WAYLAND_DISPLAY names (wayland-0 when
// unset) and binds the globals; -1, silently, when none answers.
int wl_conn_open(void);
void wl_conn_close(void);

// Sends what is queued and dispatches what has come, waiting for news from
// the compositor or for extra_fd (-1: none) to be readable only when block
// is set. Returns whether extra_fd is readable. A lost connection or a
// protocol error ends the program (wl_conn_check).
int wl_conn_wait(int extra_fd, int block);

// Dispatches until the compositor has handled every request sent so far.
void wl_conn_roundtrip(void);

// Where the connection has failed: one line (the compositor's protocol
// error, or the lost connection) and exit status 1.
void wl_conn_check(void);

#endif
