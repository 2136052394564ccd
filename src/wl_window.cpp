#include "wl_window.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>
#include "shape.h"
#include "wl_conn.h"
#include "xdg-shell-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"

static struct wl_window_state {
    struct wl_surface *surface;
    struct xdg_surface *xdg_surface;
    struct xdg_toplevel *toplevel;
    struct zxdg_toplevel_decoration_v1 *decoration;
    struct wl_callback *frame_callback;
    int configured, presented, frame_due, close_requested;

    // The input region last sent, to send none for an unchanged mask.
    struct shape_rect *sent;
    int sent_count = -1; // -1: none remembered
    int sent_cap;
} win;

static void on_frame_done(void *, struct wl_callback *callback, uint32_t) {
    wl_callback_destroy(callback);
    win.frame_callback = NULL;
    win.frame_due = 1;
}

static const struct wl_callback_listener frame_listener = {on_frame_done};

// A configure is acked at once; the next commit applies it. Between frames
// (hidden, or waiting for a callback) a commit of its own lets the
// compositor go on without waiting for the next frame.
static void on_surface_configure(void *, struct xdg_surface *xdg_surface, uint32_t serial) {
    xdg_surface_ack_configure(xdg_surface, serial);
    win.configured = 1;
    if (win.presented && !win.frame_due) {
        wl_surface_commit(win.surface);
    }
}

static const struct xdg_surface_listener surface_listener = {on_surface_configure};

// The size stays as the program asked, whatever the compositor suggests:
// the least and the most are that size.
static void on_toplevel_configure(void *, struct xdg_toplevel *, int32_t, int32_t,
                                  struct wl_array *) {}

static void on_toplevel_close(void *, struct xdg_toplevel *) {
    win.close_requested = 1;
}

static void on_toplevel_bounds(void *, struct xdg_toplevel *, int32_t, int32_t) {}
static void on_wm_capabilities(void *, struct xdg_toplevel *, struct wl_array *) {}

static const struct xdg_toplevel_listener toplevel_listener = {
    on_toplevel_configure, on_toplevel_close, on_toplevel_bounds, on_wm_capabilities};

static void on_decoration_configure(void *, struct zxdg_toplevel_decoration_v1 *, uint32_t) {}

static const struct zxdg_toplevel_decoration_v1_listener decoration_listener = {
    on_decoration_configure};

// Decorations are drawn by the client where the compositor lets it: here
// none at all.
static void ask_for_no_decorations(void) {
    if (!wl_conn.decoration_manager) {
        return;
    }
    win.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(wl_conn.decoration_manager,
                                                                        win.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(win.decoration, &decoration_listener, NULL);
    zxdg_toplevel_decoration_v1_set_mode(win.decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
}

void wl_window_create(int width, int height) {
    win.surface = wl_compositor_create_surface(wl_conn.compositor);
    win.xdg_surface = xdg_wm_base_get_xdg_surface(wl_conn.wm_base, win.surface);
    xdg_surface_add_listener(win.xdg_surface, &surface_listener, NULL);
    win.toplevel = xdg_surface_get_toplevel(win.xdg_surface);
    xdg_toplevel_add_listener(win.toplevel, &toplevel_listener, NULL);
    // The desktop entry's name and icon go with the app id.
    xdg_toplevel_set_app_id(win.toplevel, "tarnwisp");
    xdg_toplevel_set_title(win.toplevel, "tarnwisp");
    wl_window_set_size(width, height);
    ask_for_no_decorations();
    wl_surface_commit(win.surface);
    while (!win.configured) {
        wl_conn_wait(-1, 1);
    }
    win.frame_due = 1;
}

void wl_window_destroy(void) {
    if (win.frame_callback) {
        wl_callback_destroy(win.frame_callback);
    }
    if (win.decoration) {
        zxdg_toplevel_decoration_v1_destroy(win.decoration);
    }
    if (win.toplevel) {
        xdg_toplevel_destroy(win.toplevel);
    }
    if (win.xdg_surface) {
        xdg_surface_destroy(win.xdg_surface);
    }
    if (win.surface) {
        wl_surface_destroy(win.surface);
    }
    free(win.sent);
    win = wl_window_state();
}

struct wl_surface *wl_window_surface(void) {
    return win.surface;
}

void wl_window_set_size(int width, int height) {
    xdg_toplevel_set_min_size(win.toplevel, width, height);
    xdg_toplevel_set_max_size(win.toplevel, width, height);
}

int wl_window_frame_due(void) {
    return win.frame_due;
}

void wl_window_frame_requested(void) {
    if (win.frame_callback) {
        wl_callback_destroy(win.frame_callback);
    }
    win.frame_callback = wl_surface_frame(win.surface);
    wl_callback_add_listener(win.frame_callback, &frame_listener, NULL);
    win.frame_due = 0;
}

void wl_window_presented(void) {
    win.presented = 1;
}

void wl_window_commit(void) {
    wl_surface_commit(win.surface);
}

int wl_window_close_requested(void) {
    return win.close_requested;
}

// Remembers the list when it differs from the one sent last; returns 1
// then, 0 when it is the same again or cannot be kept.
static int remember_input(const struct shape_rect *rects, int n) {
    if (n == win.sent_count && memcmp(rects, win.sent, (size_t)n * sizeof *rects) == 0) {
        return 0;
    }
    if (n > win.sent_cap) {
        void *p = realloc(win.sent, (size_t)n * sizeof *rects);
        if (!p) {
            fprintf(stderr, "failed to allocate the window shape\n");
            win.sent_count = -1;
            return 0;
        }
        win.sent = (struct shape_rect *)p;
        win.sent_cap = n;
    }
    memcpy(win.sent, rects, (size_t)n * sizeof *rects);
    win.sent_count = n;
    return 1;
}

void wl_window_set_input(const struct shape_rect *rects, int n) {
    if (!remember_input(rects, n)) {
        return;
    }
    struct wl_region *region = wl_compositor_create_region(wl_conn.compositor);
    for (int i = 0; i < n; i++) {
        wl_region_add(region, rects[i].left, rects[i].top, rects[i].right - rects[i].left,
                      rects[i].bottom - rects[i].top);
    }
    wl_surface_set_input_region(win.surface, region);
    wl_region_destroy(region);
}

void wl_window_input_whole(void) {
    wl_surface_set_input_region(win.surface, NULL);
    win.sent_count = -1;
}

void wl_window_move(uint32_t serial) {
    if (win.toplevel && wl_conn.seat) {
        xdg_toplevel_move(win.toplevel, wl_conn.seat, serial);
    }
}
