/*
 * Talks to the Wayland compositor: binds the globals the shell uses, then moves requests and
 * events one wait at a time. wl_conn_open asks for the registry and makes two roundtrips, during
 * which on_global fills the shared wl_conn; a global that is not announced stays null there. The
 * caller then loops on wl_conn_wait, which sends requests, polls and runs the listeners. A failed
 * read, dispatch or roundtrip goes to wl_conn_check, which ends the process when the display has
 * an error.
 */
#include "wl_conn.h"
#include "wl_input.h"
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wayland-client.h>
#include "xdg-shell-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"

struct wl_conn_state wl_conn;

static struct wl_registry *registry;
// libwayland's last log line, which names a protocol error's object and
// carries the compositor's text; reported in the program's one line.
static char last_log[256];

static void on_wayland_log(const char *fmt, va_list args) {
    // Text past 255 characters is cut. The line end goes because wl_conn_check prints its own;
    // without one, strcspn gives the length and the write lands on the terminator.
    vsnprintf(last_log, sizeof last_log, fmt, args);
    last_log[strcspn(last_log, "\n")] = '\0';
}

static void on_ping(void *, struct xdg_wm_base *wm_base, uint32_t serial) {
    // A compositor may take a client that leaves pings unanswered for hung. This runs only during
    // a dispatch, so long gaps between waits delay the answer.
    xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {on_ping};

// Binding a higher version than the one announced is a protocol error: with 4 wanted, an announced
// 6 gives 4 and an announced 3 gives 3.
static uint32_t min_u32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// Versions asked for: the oldest that has what the shell uses (seat 5 for
// the keyboard's repeat rate and the pointer's frames).
static void on_global(void *, struct wl_registry *reg, uint32_t name, const char *interface,
                      uint32_t version) {
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        wl_conn.compositor = (struct wl_compositor *)wl_registry_bind(
            reg, name, &wl_compositor_interface, min_u32(version, 4));
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wl_conn.wm_base =
            (struct xdg_wm_base *)wl_registry_bind(reg, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(wl_conn.wm_base, &wm_base_listener, NULL);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !wl_conn.seat) {
        // The first seat wins; binding a later one would overwrite the pointer that wl_conn_close
        // destroys.
        wl_conn.seat =
            (struct wl_seat *)wl_registry_bind(reg, name, &wl_seat_interface, min_u32(version, 5));
        wl_input_watch_seat(wl_conn.seat);
    } else if (strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
        wl_conn.decoration_manager = (struct zxdg_decoration_manager_v1 *)wl_registry_bind(
            reg, name, &zxdg_decoration_manager_v1_interface, 1);
    }
}

// Has to exist although it does nothing: libwayland aborts on an event whose listener entry is
// null.
static void on_global_remove(void *, struct wl_registry *, uint32_t) {}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

int wl_conn_open(void) {
    // Set before connecting, so that a failed connect logs into last_log and not to standard
    // error.
    wl_log_set_handler_client(on_wayland_log);
    wl_conn.display = wl_display_connect(NULL);
    if (!wl_conn.display) {
        return -1;
    }
    registry = wl_display_get_registry(wl_conn.display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    // The globals, then what the compositor says to their binding: the
    // first events of each, or a protocol error.
    wl_conn_roundtrip();
    wl_conn_roundtrip();
    return 0;
}

void wl_conn_close(void) {
    if (wl_conn.decoration_manager) {
        zxdg_decoration_manager_v1_destroy(wl_conn.decoration_manager);
    }
    if (wl_conn.seat) {
        wl_seat_destroy(wl_conn.seat);
    }
    if (wl_conn.wm_base) {
        xdg_wm_base_destroy(wl_conn.wm_base);
    }
    if (wl_conn.compositor) {
        wl_compositor_destroy(wl_conn.compositor);
    }
    if (registry) {
        wl_registry_destroy(registry);
    }
    if (wl_conn.display) {
        wl_display_disconnect(wl_conn.display);
    }
    // Cleared pointers make a second close harmless and let a later open take a seat again.
    memset(&wl_conn, 0, sizeof wl_conn);
    registry = NULL;
}

void wl_conn_check(void) {
    int err = wl_display_get_error(wl_conn.display);
    if (!err) {
        return;
    }
    if (err == EPROTO) {
        const struct wl_interface *iface = NULL;
        uint32_t id = 0;
        uint32_t code = wl_display_get_protocol_error(wl_conn.display, &iface, &id);
        if (last_log[0]) {
            fprintf(stderr, "Wayland protocol error: %s\n", last_log);
        } else {
            fprintf(stderr, "Wayland protocol error: %s@%u: error %u\n",
                    iface ? iface->name : "unknown", id, code);
        }
    } else {
        fprintf(stderr, "lost connection to the Wayland compositor\n");
    }
    // _exit does not flush stdio, so pending standard output is written here first.
    fflush(stdout);
    _exit(1);
}

void wl_conn_roundtrip(void) {
    if (wl_display_roundtrip(wl_conn.display) == -1) {
        wl_conn_check();
    }
}

int wl_conn_wait(int extra_fd, int block) {
    struct wl_display *d = wl_conn.display;
    // Fails while events are still queued; those are dispatched first, or poll could sleep with
    // work waiting. Once it succeeds, the read must be either done or cancelled, as both branches
    // after the poll do.
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) == -1) {
            wl_conn_check();
        }
    }
    struct pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {extra_fd, POLLIN, 0}};
    // A full socket takes the rest once the compositor has read some.
    if (wl_display_flush(d) == -1 && errno == EAGAIN) {
        fds[0].events |= POLLOUT;
    }
    int n;
    do {
        n = poll(fds, extra_fd >= 0 ? 2 : 1, block ? -1 : 0);
    } while (n == -1 && errno == EINTR);
    // An error or hangup also goes to the read, so that a dead connection is noticed there.
    if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(d) == -1) {
            wl_conn_check();
        }
    } else {
        wl_display_cancel_read(d);
    }
    // Reading only queues the events; the listeners run here.
    if (wl_display_dispatch_pending(d) == -1) {
        wl_conn_check();
    }
    return n > 0 && extra_fd >= 0 && (fds[1].revents & POLLIN);
}
