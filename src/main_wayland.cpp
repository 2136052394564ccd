#include "main_wayland.h"
#include <stdio.h>
#include <stdlib.h>
#include "cmdline.h"
#include "scene.h"
#include "shape.h"
#include "wl_conn.h"
#include "wl_gl.h"
#include "wl_input.h"
#include "wl_platform.h"
#include "wl_window.h"

static struct {
    int active;
    int done;
    int swap_wanted; // the frame drawn waits to be committed with its input region
    int failed;
} shell;

int wl_shell_active(void) {
    return shell.active;
}

// The frame goes up when display returns, so that the input region that
// window_shape sets after the swap is committed with the picture it was
// read from.
void wl_shell_swap_buffers(void) {
    shell.swap_wanted = 1;
}

void wl_shell_quit(void) {
    shell.done = 1;
}

static void set_input(const struct shape_rect *rects, int n, const struct shape_rect *) {
    wl_window_set_input(rects, n);
}

void wl_shell_window_shape(unsigned char *pixels, int xsz, int ysz) {
    if (!pixels) {
        wl_window_input_whole();
        return;
    }
    // An empty mask leaves the region as it was, as on X11.
    shape_scan_apply(pixels, xsz, ysz, set_input);
}

// A frame that swapped nothing still commits, for the next callback.
static void present(void) {
    wl_window_frame_requested();
    if (!shell.swap_wanted) {
        wl_window_commit();
        return;
    }
    shell.swap_wanted = 0;
    if (wl_gl_swap() == -1) {
        wl_conn_check();
        fprintf(stderr, "failed to present the frame\n");
        shell.failed = 1;
        shell.done = 1;
        return;
    }
    wl_window_presented();
}

static void event_loop(void) {
    while (!shell.done) {
        if (wl_window_frame_due()) {
            display();
            present();
        }
        if (wl_conn_wait(wl_input_repeat_fd(), !wl_window_frame_due())) {
            wl_input_repeat();
        }
        wl_input_start_move();
        if (wl_window_close_requested()) {
            shell.done = 1;
        }
    }
}

// Wayland sizes are at least 1; the GL's viewport may allow less.
static int window_extent(int v, int gl_max) {
    return v < 1 ? 1 : window_extent_cap(v, gl_max);
}

// The compositor places the window by the size of its first picture. The
// largest viewport, which the window must not outgrow, is asked first on a
// one-pixel surface that is never shown: the driver may fail to bind to a
// larger window than it takes.
static int open_window(void) {
    int max_width, max_height;
    if (wl_gl_max_viewport(&max_width, &max_height) == -1) {
        return -1;
    }
    int width = window_extent(win_width, max_width), height = window_extent(win_height, max_height);
    wl_window_create(width, height);
    if (wl_gl_make_surface(wl_window_surface(), width, height) == -1) {
        return -1;
    }
    set_composed(1);
    reshape(width, height);
    return 0;
}

static void close_all(void) {
    wl_input_close();
    wl_gl_close();
    wl_window_destroy();
    wl_conn_close();
}

// What a compositor that answers lacks, or null.
static const char *missing_piece(void) {
    if (!wl_conn.compositor || !wl_conn.wm_base) {
        return "the Wayland compositor offers no xdg-shell";
    }
    if (wl_gl_open(wl_conn.display, wl_conn.compositor) == -1) {
        return "no EGL display with desktop OpenGL on Wayland";
    }
    return NULL;
}

int wl_shell_run(void) {
    const char *forced = getenv(WL_PLATFORM_ENV);
    enum wl_platform platform = wl_platform_choose(forced, getenv("WAYLAND_DISPLAY"));
    if (platform == WL_PLATFORM_UNKNOWN) {
        fprintf(stderr, "%s=%s: not a platform (wayland or x11)\n", WL_PLATFORM_ENV, forced);
        return 1;
    }
    if (platform == WL_PLATFORM_X11) {
        return WL_SHELL_FALLBACK;
    }
    if (wl_conn_open() == -1) {
        if (platform == WL_PLATFORM_EITHER) {
            return WL_SHELL_FALLBACK;
        }
        fprintf(stderr, "failed to connect to the Wayland compositor\n");
        return 1;
    }
    const char *missing = missing_piece();
    if (missing) {
        close_all();
        if (wl_platform_falls_back(platform, getenv("DISPLAY"))) {
            fprintf(stderr, "%s: using X11\n", missing);
            return WL_SHELL_FALLBACK;
        }
        fprintf(stderr, "%s\n", missing);
        return 1;
    }
    wl_gl_print_config();
    shell.active = 1;
    int status = 0;
    if (open_window() == -1) {
        status = 1;
    } else if (init() == -1) {
        cleanup();
        status = 1;
    } else {
        event_loop();
        cleanup();
        status = shell.failed;
    }
    close_all();
    return status;
}
